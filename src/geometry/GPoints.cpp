#include "geometry/GPoints.h"

RT_DEFINE_TYPE(GPoints, GShell)

GPoints::GPoints() : GPoints(0, nullptr) {}

GPoints::GPoints(int32_t n, const Point3<float>* points) : GShell(n, points, 0, nullptr)
{
    primitiveKind = kPrimitivePoints;
}

GPoints::~GPoints() = default;

int32_t GPoints::getFaceList(Array<int32_t>& list) const
{
    const int32_t count = getVertexCount();
    // Two integers per vertex must fit in a 32-bit count.
    if (count > INT32_MAX / 2) {
        list.resize(0);
        return 0;
    }
    list.resize(2 * count);
    int32_t* out = list.writableData();
    for (int32_t i = 0; i < count; ++i) {
        out[2 * i] = 1;
        out[2 * i + 1] = i;
    }
    return list.getCount();
}
