#pragma once

// The IndexedTriangleSet node: triangles named by an index list, three values each.

#include <cstdint>

#include "nodes/rendering/GvTriangleSetNode.h"

class GvIndexedTriangleSet : public GvTriangleSetNode {
    RT_DECLARE_TYPE(GvIndexedTriangleSet);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 327;

    GvIndexedTriangleSet();
    ~GvIndexedTriangleSet() override;
    int32_t setIndex(GvField* value);
    // A new index list rebuilds the faces of the built shell in place.
    int32_t fieldChanged(GvField* field) override;
    // Builds the shell while the traversal preloads; 1.
    int32_t doEvents(GTraversal& traversal) override;

    GvSFNode fogCoord;
    GvMFInt32 index;

protected:
    bool makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter) override;
};
