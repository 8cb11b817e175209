#include "geometry/GPolylineI.h"

#include "geometry/GPatternFaces.h"

RT_DEFINE_TYPE(GPolylineI, GShellI)

GPolylineI::GPolylineI()
{
    primitiveKind = kPrimitiveLineList;
}

GPolylineI::~GPolylineI() = default;

int32_t GPolylineI::getFaceList(Array<int32_t>& list) const
{
    return facesToSegments(faces, list);
}
