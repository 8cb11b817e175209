#include "geometry/GPolygon.h"

#include "geometry/GFaceLists.h"

RT_DEFINE_TYPE(GPolygon, GShell)

GPolygon::GPolygon() : GPolygon(0, nullptr) {}

GPolygon::GPolygon(int32_t n, const Point3<float>* points) : GShell(n, points, 0, nullptr)
{
    // Null points store no vertices: the face must not name any.
    Array<int32_t> list;
    makeSingleFace(list, getVertexCount());
    setFaceArray(list);
}

GPolygon::~GPolygon() = default;
