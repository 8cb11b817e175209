#pragma once

// The MultiTextureCoordinate node: one texture-coordinate source per texture unit, in "coord".

#include "nodes/geometry/GvGeometryAttribute.h"
#include "vrml/GvNodeFields.h"

class GvMultiTextureCoordinate : public GvGeometryAttribute {
    RT_DECLARE_TYPE(GvMultiTextureCoordinate);
    GV_DECLARE_FIELD_TABLE();

    GvMultiTextureCoordinate();

    // Appends a texture-coordinate node, a coordinate generator, a Coordinate, a Normal or a Color to
    // "coord"; a metadata node becomes the metadata; anything else is refused.
    bool addChild(GvNode* child) override;

    GvMFNode coord;
};
