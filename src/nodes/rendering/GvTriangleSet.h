#pragma once

// The TriangleSet node: every three consecutive coordinates make a triangle.

#include <cstdint>

#include "nodes/rendering/GvTriangleSetNode.h"

class GvTriangleSet : public GvTriangleSetNode {
    RT_DECLARE_TYPE(GvTriangleSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 325;

    GvTriangleSet();
    ~GvTriangleSet() override;

protected:
    bool makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter) override;
};
