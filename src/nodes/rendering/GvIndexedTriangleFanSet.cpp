/*
 * Turns an index list of fans into triangles for the shell build that the base class runs. The
 * constructor hands the base its warning texts and switches and registers the fields. During a
 * build the base calls makeTriangles, which leaves the walk over the list to indexedRuns.
 */
#include "nodes/rendering/GvIndexedTriangleFanSet.h"

#include "io/GReporter.h"

RT_DEFINE_TYPE(GvIndexedTriangleFanSet, GvTriangleSetNode)
GV_DEFINE_FIELD_TABLE(GvIndexedTriangleFanSet)

namespace {

const GvTriangleSetTraits kIndexedTriangleFanSetTraits{
    L"IndexedTriangelFanSet: to few vertex normals %d  Required : %d",
    L"IndexedTriangleFanSet: to few face normals %d  Required : %d",
    L"IndexedTriangleFanSet: to few colors %d  Required : %d",
    L"IndexedTriangleFanSet %s: to few texture coordinates %d  Required : %d",
    L"IndexedTriangeleFanSet: to few texture coordinates %d  Required : %d",
    false,
};

}  // namespace

// The two switches are indexed = true and rgba = false, so a ColorRGBA node is not taken as colour
// by this set.
GvIndexedTriangleFanSet::GvIndexedTriangleFanSet() : GvTriangleSetNode(true, false, kIndexedTriangleFanSetTraits)
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 11, 7, 6, 0);
    addIndexedFields(table, static_cast<GvEventHandler>(&GvIndexedTriangleFanSet::setIndex), index, fogCoord);
}

GvIndexedTriangleFanSet::~GvIndexedTriangleFanSet() = default;

int32_t GvIndexedTriangleFanSet::setIndex(GvField* value)
{
    if (auto* list = rtCast<GvMFInt32>(value))
        index.copyFrom(*list);
    return 1;
}

bool GvIndexedTriangleFanSet::makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter)
{
    // Three values are the least that can make a fan. On false the build ends without a shell.
    if (index.getCount() <= 2)
        return false;
    indexedRuns(index, coordCount, true, triangles, reporter,
                L"IndexedTriangleFanSet: index value %d at list position %d exceedes max number of coordinates %d");
    return true;
}
