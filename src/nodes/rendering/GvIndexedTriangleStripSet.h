#pragma once

// The IndexedTriangleStripSet node: strips named by an index list, separated by negative values.

#include <cstdint>

#include "nodes/rendering/GvTriangleSetNode.h"

class GvIndexedTriangleStripSet : public GvTriangleSetNode {
    RT_DECLARE_TYPE(GvIndexedTriangleStripSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 328;

    GvIndexedTriangleStripSet();
    ~GvIndexedTriangleStripSet() override;
    int32_t setIndex(GvField* value);

    GvSFNode fogCoord;
    GvMFInt32 index;

protected:
    bool makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter) override;
};
