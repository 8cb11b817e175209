#pragma once

// Vector checks the navigation files share.

#include <cmath>

#include "base/GPoint.h"

namespace navigation_vectors {

// A direction that has a length and no NaN or infinity in it.
inline bool usable(const Point3<float>& v)
{
    const float length = v.length();
    return length > 0.0f && std::isfinite(length);
}

// A coordinate that is not a number always counts as different.
inline bool same(const Point3<float>& a, const Point3<float>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace navigation_vectors
