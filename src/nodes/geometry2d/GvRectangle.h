#pragma once

// The Rectangle node: one quad of "size" centred on the origin.

#include <cstdint>

#include "nodes/geometry2d/GvGeometryNode2D.h"
#include "vrml/GvVectorFields.h"

class GShell;

class GvRectangle : public GvGeometryNode2D {
    RT_DECLARE_TYPE(GvRectangle);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 77;
    // The far texture coordinate of a quad: 511/512, so that a clamped edge texel is not sampled twice.
    static constexpr float kQuadTexEnd = 0.998046875f;

    GvRectangle();

    int32_t buildShell(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;

    // The flat quad of half extents hx, hy with the quad texture coordinates.
    static GShell* makeQuad(float hx, float hy);

    GvSFVec2f size;
};
