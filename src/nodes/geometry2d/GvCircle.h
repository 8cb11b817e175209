#pragma once

// The Circle node: one polygon round the origin, its segment count twice the tessellation level.

#include <cstdint>

#include "nodes/geometry2d/GvGeometryNode2D.h"
#include "vrml/GvScalarFields.h"

class GvCircle : public GvGeometryNode2D {
    RT_DECLARE_TYPE(GvCircle);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 15;

    GvCircle();

    int32_t buildShell(GTraversal& traversal) override;

    GvSFFloat radius;
};
