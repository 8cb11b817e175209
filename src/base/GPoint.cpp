#include "base/GPoint.h"

void crossNormalized(const Point3<float>& a, const Point3<float>& b, Point3<float>& out)
{
    out = a.cross(b);
    out.normalize();
}

const int32_t* minOfInts(const int32_t* a, const int32_t* b)
{
    return *b < *a ? b : a;
}

const float* maxOfFloats(const float* a, const float* b)
{
    return *b > *a ? b : a;
}

bool rectEquals(const int32_t* a, const int32_t* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}
