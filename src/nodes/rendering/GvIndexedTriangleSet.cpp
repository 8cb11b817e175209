/*
 * Cuts an index list into separate triangles, and can swap the faces of a built shell when that
 * list changes. The base class runs the build and calls makeTriangles, which yields three corners
 * and a triangle number each time. fieldChanged reaches the same walk through rebuildFaces.
 */
#include "nodes/rendering/GvIndexedTriangleSet.h"

#include "io/GReporter.h"

RT_DEFINE_TYPE(GvIndexedTriangleSet, GvTriangleSetNode)
GV_DEFINE_FIELD_TABLE(GvIndexedTriangleSet)

namespace {

const GvTriangleSetTraits kIndexedTriangleSetTraits{
    L"IndexedTriangelSet: to few vertex normals %d  Required : %d",
    nullptr,
    L"IndexedTriangleSet: to few colors %d  Required : %d",
    L"IndexedTriangleSet %s: to few texture coordinates %d  Required : %d",
    L"IndexedTriangeleSet: to few texture coordinates %d  Required : %d",
    false,
};

}  // namespace

GvIndexedTriangleSet::GvIndexedTriangleSet() : GvTriangleSetNode(true, true, kIndexedTriangleSetTraits)
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 11, 7, 6, 0);
    addIndexedFields(table, static_cast<GvEventHandler>(&GvIndexedTriangleSet::setIndex), index, fogCoord);
}

GvIndexedTriangleSet::~GvIndexedTriangleSet() = default;

int32_t GvIndexedTriangleSet::setIndex(GvField* value)
{
    if (auto* list = rtCast<GvMFInt32>(value))
        index.copyFrom(*list);
    return 1;
}

int32_t GvIndexedTriangleSet::fieldChanged(GvField* field)
{
    // The refill is tried first because it keeps the shell and its vertices. It fails without a
    // shell, with a shell in parts or with two indices or fewer, and the base class then handles
    // the change.
    if (field == &index && rebuildFaces()) {
        invalidate();
        return 1;
    }
    return GvTriangleSetNode::fieldChanged(field);
}

int32_t GvIndexedTriangleSet::doEvents(GTraversal& traversal)
{
    GvTriangleSetNode::doEvents(traversal);
    return 1;
}

// With five coordinates the list 0 1 -1 2 3 4 gives one triangle, 2 3 4: the negative value drops
// the two corners held. Corners left over at the end of the list make nothing.
bool GvIndexedTriangleSet::makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter)
{
    if (index.getCount() <= 2)
        return false;
    // Room for four values per triangle: nine indices need 12 places, and 9 + 3 + 1 = 13 are
    // reserved.
    triangles.reserve(index.getCount() + index.getCount() / 3 + 1);
    int32_t corners[3] = {};
    int32_t held = 0;
    int32_t made = 0;
    for (int32_t p = 0; p < index.getCount(); ++p) {
        const int32_t v = index[p];
        const bool tooLarge = v >= coordCount;
        if (tooLarge)
            reportWarning(reporter,
                          L"IndexedTriangleSet: index value %d at list position %d exceedes max number of coordinates %d",
                          v, p, coordCount);
        if (v < 0 || tooLarge) {
            // A bad third value is read again as the first of the next triple, where it is dropped.
            if (held == 2 && tooLarge)
                reportWarning(reporter,
                              L"IndexedTriangleSet: index value %d at list position %d exceedes max number of "
                              L"coordinates %d",
                              v, p, coordCount);
            held = 0;
            continue;
        }
        corners[held++] = v;
        if (held == 3) {
            triangles.append(corners[0]);
            triangles.append(corners[1]);
            triangles.append(corners[2]);
            // Finished triangles are counted, not list positions, so a dropped triple leaves no
            // gap in the numbers.
            triangles.append(made++);
            held = 0;
        }
    }
    return true;
}
