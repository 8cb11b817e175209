/*
 * Turns an index list of strips into triangles for the shell build that the base class runs. The
 * base calls makeTriangles, and indexedRuns does the walk, swapping two corners in every second
 * triangle so that a strip keeps one winding.
 */
#include "nodes/rendering/GvIndexedTriangleStripSet.h"

#include "io/GReporter.h"

RT_DEFINE_TYPE(GvIndexedTriangleStripSet, GvTriangleSetNode)
GV_DEFINE_FIELD_TABLE(GvIndexedTriangleStripSet)

namespace {

// The closing true keeps supplied vertex normals off an indexed shell: with colorPerVertex false
// and normalPerVertex true the build leaves them unused, without a warning. The null second text
// makes it pass over per-face normals in the same way.
const GvTriangleSetTraits kIndexedTriangleStripSetTraits{
    L"IndexedTriangleStripSet: to few vertex normals %d  Required : %d",
    nullptr,
    L"IndexedTriangleStripSet: to few colors %d  Required : %d",
    L"IndexedTriangleStripSet %s: to few texture coordinates %d  Required : %d",
    L"IndexedTriangleStripSet: to few texture coordinates %d  Required : %d",
    true,
};

}  // namespace

GvIndexedTriangleStripSet::GvIndexedTriangleStripSet() : GvTriangleSetNode(true, true, kIndexedTriangleStripSetTraits)
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 11, 7, 6, 0);
    addIndexedFields(table, static_cast<GvEventHandler>(&GvIndexedTriangleStripSet::setIndex), index, fogCoord);
}

GvIndexedTriangleStripSet::~GvIndexedTriangleStripSet() = default;

int32_t GvIndexedTriangleStripSet::setIndex(GvField* value)
{
    if (auto* list = rtCast<GvMFInt32>(value))
        index.copyFrom(*list);
    return 1;
}

bool GvIndexedTriangleStripSet::makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter)
{
    if (index.getCount() <= 2)
        return false;
    indexedRuns(index, coordCount, false, triangles, reporter,
                L"IndexedTriangleStripSet: index value %d at list position %d exceedes max number of coordinates %d");
    return true;
}
