#pragma once

// The TriangleStripSet node: strips over consecutive coordinates, their lengths given by stripCount.

#include <cstdint>

#include "nodes/rendering/GvTriangleSetNode.h"

class GvTriangleStripSet : public GvTriangleSetNode {
    RT_DECLARE_TYPE(GvTriangleStripSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 323;

    GvTriangleStripSet();
    ~GvTriangleStripSet() override;

    GvMFInt32 stripCount;

protected:
    bool makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter) override;
};
