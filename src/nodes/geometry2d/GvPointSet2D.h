#pragma once

// The PointSet2D node: it keeps its fields but builds no geometry, so it draws nothing.

#include <cstdint>

#include "nodes/geometry2d/GvGeometryNode2D.h"
#include "vrml/GvNodeFields.h"

class GvPointSet2D : public GvGeometryNode2D {
    RT_DECLARE_TYPE(GvPointSet2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 71;

    GvPointSet2D();

    GvSFNode color;
    GvSFNode coord;
};
