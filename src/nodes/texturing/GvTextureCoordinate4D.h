/*
 * Keeps texture coordinates as a list of four-float points and lends them out as one vertex array
 * that points into the field's own storage.
 */
#pragma once

// The TextureCoordinate4D node: 4D (homogeneous) texture coordinates.

#include <cstdint>

#include "nodes/geometry/GvTextureCoordinateNode.h"
#include "vrml/GvVectorFields.h"

class GvTextureCoordinate4D : public GvTextureCoordinateNode {
    RT_DECLARE_TYPE(GvTextureCoordinate4D);
    GV_DECLARE_FIELD_TABLE();

    GvTextureCoordinate4D();

    // 4 floats, stride 16.
    bool getVertexArray(int32_t& count, int32_t& components, int32_t& stride, const float*& data) const override;

    GvMFVec4f point;
};
