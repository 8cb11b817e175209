/*
 * Cuts consecutive coordinates into triangle fans whose lengths come from fanCount. The base class
 * runs the build and calls makeTriangles, which hands the counts to countedRuns together with two
 * warning texts.
 */
#include "nodes/rendering/GvTriangleFanSet.h"

RT_DEFINE_TYPE(GvTriangleFanSet, GvTriangleSetNode)
GV_DEFINE_FIELD_TABLE(GvTriangleFanSet)

namespace {

const GvTriangleSetTraits kTriangleFanSetTraits{
    L"TriangleFanSet: to few vertex normals %d  Required : %d",
    nullptr,
    L"TriangleFanSet: to few colors %d  Required : %d",
    L"TriangleFanSet %s: to few texture coordinates %d  Required : %d",
    L"TriangleFanSet: to few texture coordinates %d  Required : %d",
    false,
};

}  // namespace

GvTriangleFanSet::GvTriangleFanSet() : GvTriangleSetNode(false, false, kTriangleFanSetTraits)
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 9, 5, 5, 0);
    addPlainFields(table, L"fanCount", &fanCount);
}

GvTriangleFanSet::~GvTriangleFanSet() = default;

bool GvTriangleFanSet::makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter)
{
    if (fanCount.getCount() == 0)
        return false;
    // With seven coordinates, fanCount 4 3 gives 0 1 2 and 0 2 3 for fan 0, then 4 5 6 for fan 1.
    countedRuns(fanCount, coordCount, true, triangles, reporter, L"TriangleFanSet: to few vertexs %d Required:3",
                L"TriangleFanSet: more vertexs in fanCount than in coord field");
    return true;
}
