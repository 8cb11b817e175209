/*
 * Supplies what sets strips apart from the other triangle sets: the warning texts, the stripCount
 * field and the cutting of consecutive coordinates into triangles, which the base class asks for
 * through makeTriangles.
 */
#include "nodes/rendering/GvTriangleStripSet.h"

RT_DEFINE_TYPE(GvTriangleStripSet, GvTriangleSetNode)
GV_DEFINE_FIELD_TABLE(GvTriangleStripSet)

namespace {

const GvTriangleSetTraits kTriangleStripSetTraits{
    L"TriangleStripSet: to few vertex normals %d  Required : %d",
    nullptr,
    L"TriangleStripSet: to few colors %d  Required : %d",
    L"TriangleStripSet %s: to few texture coordinates %d  Required : %d",
    L"TriangleStripSet: to few texture coordinates %d  Required : %d",
    false,
};

}  // namespace

GvTriangleStripSet::GvTriangleStripSet() : GvTriangleSetNode(false, false, kTriangleStripSetTraits)
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 9, 5, 5, 0);
    addPlainFields(table, L"stripCount", &stripCount);
}

GvTriangleStripSet::~GvTriangleStripSet() = default;

bool GvTriangleStripSet::makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter)
{
    // Without a single strip the class's minimum is not met, and triangles is left untouched.
    if (stripCount.getCount() == 0)
        return false;
    // Counts consume coordinates in order: {4, 3} takes 0 to 3, then 4 to 6.
    countedRuns(stripCount, coordCount, false, triangles, reporter, L"TriangleStripSet: to few vertices %d Required:3",
                L"TriangleStripSet: more vertexs in stripCount than in coord field");
    return true;
}
