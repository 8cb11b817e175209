#pragma once

// The TriangleFanSet node: fans over consecutive coordinates, their lengths given by fanCount.

#include <cstdint>

#include "nodes/rendering/GvTriangleSetNode.h"

class GvTriangleFanSet : public GvTriangleSetNode {
    RT_DECLARE_TYPE(GvTriangleFanSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 324;

    GvTriangleFanSet();
    ~GvTriangleFanSet() override;

    GvMFInt32 fanCount;

protected:
    bool makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter) override;
};
