#pragma once

// The IndexedTriangleFanSet node: fans named by an index list, separated by negative values.

#include <cstdint>

#include "nodes/rendering/GvTriangleSetNode.h"

class GvIndexedTriangleFanSet : public GvTriangleSetNode {
    RT_DECLARE_TYPE(GvIndexedTriangleFanSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 326;

    GvIndexedTriangleFanSet();
    ~GvIndexedTriangleFanSet() override;
    int32_t setIndex(GvField* value);

    GvSFNode fogCoord;
    GvMFInt32 index;

protected:
    bool makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter) override;
};
