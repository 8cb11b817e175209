/*
 * Groups consecutive coordinates in threes and gives the base class one triangle for each whole
 * group. No count or index list is involved, so the number of coordinates alone decides the faces.
 */
#include "nodes/rendering/GvTriangleSet.h"

#include "nodes/rendering/GvVertexSetSupport.h"

RT_DEFINE_TYPE(GvTriangleSet, GvTriangleSetNode)
GV_DEFINE_FIELD_TABLE(GvTriangleSet)

namespace {

const GvTriangleSetTraits kTriangleSetTraits{
    L"TriangleSet: to few vertex normals %d  Required : %d",
    nullptr,
    L"TriangleSet: to few colors %d  Required : %d",
    L"TriangleSet %s: to few texture coordinates %d  Required : %d",
    L"TriangleSet: to few texture coordinates %d  Required : %d",
    false,
};

}  // namespace

GvTriangleSet::GvTriangleSet() : GvTriangleSetNode(false, false, kTriangleSetTraits)
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 9, 5, 5, 0);
    // The null pair leaves the count field out of the table.
    addPlainFields(table, nullptr, nullptr);
}

GvTriangleSet::~GvTriangleSet() = default;

bool GvTriangleSet::makeTriangles(int32_t coordCount, Array<int32_t>& triangles, GReporter* reporter)
{
    if (coordCount <= 2)
        return false;
    // Eight coordinates make two triangles, 0 1 2 and 3 4 5; the two left over belong to no face.
    const int32_t whole = coordCount / 3;
    triangles.reserve(4 * whole);
    for (int32_t k = 0; k < whole; ++k) {
        triangles.append(3 * k);
        triangles.append(3 * k + 1);
        triangles.append(3 * k + 2);
        triangles.append(k);
    }
    // The number required is the next multiple of three: 8 - 2 + 3 = 9 for eight coordinates.
    if (coordCount % 3 != 0)
        gvsets::warnAlways(reporter, L"TriangleSet: to few vertexs %d Required:%d", coordCount,
                           coordCount - coordCount % 3 + 3);
    return true;
}
