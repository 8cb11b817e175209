#include "geometry/GPolyline.h"

#include "geometry/GPatternFaces.h"

RT_DEFINE_TYPE(GPolyline, GShell)

GPolyline::GPolyline() : GShell(0, nullptr, 0, nullptr)
{
    const int32_t emptyFace = 0;
    setFaces(1, &emptyFace);
    primitiveKind = kPrimitiveLineList;
}

GPolyline::~GPolyline() = default;

int32_t GPolyline::getFaceList(Array<int32_t>& list) const
{
    return facesToSegments(faces, list);
}
