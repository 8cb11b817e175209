#pragma once

// The CADFace node: a named holder of one shape, which it draws, walks, measures and picks in its place.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GvCADFace : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvCADFace);
    GV_DECLARE_FIELD_TABLE();

    GvCADFace();

    // Drawing, box and other walks reach the shape through this hook.
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    // A metadata node becomes the metadata; any other node the shape.
    bool addChild(GvNode* child) override;

    GvSFString name;
    GvSFNode shape;

private:
    // The shape's walk one level deeper, so that a shape holding this face through USE ends at the
    // level limit.
    int32_t forward(GTraversal& traversal);

    bool measuring_ = false;
};
