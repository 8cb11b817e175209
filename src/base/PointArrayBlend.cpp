#include <algorithm>
#include <cmath>

#include "base/Array.h"
#include "base/Rotation.h"

// Named apart: the folder builds in unity batches.
namespace pointlist {

bool isZero(const Point3<float>& p)
{
    return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f;
}

bool isZero(const Point2d<float>& p)
{
    return p.x == 0.0f && p.y == 0.0f;
}

Point3<float> mix(const Point3<float>& a, double wa, const Point3<float>& b, double wb)
{
    return {static_cast<float>(a.x * wa + b.x * wb), static_cast<float>(a.y * wa + b.y * wb),
            static_cast<float>(a.z * wa + b.z * wb)};
}

Point2d<float> mix(const Point2d<float>& a, double wa, const Point2d<float>& b, double wb)
{
    return {static_cast<float>(a.x * wa + b.x * wb), static_cast<float>(a.y * wa + b.y * wb)};
}

double squaredDistance(const Point3<float>& a, const Point3<float>& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

double squaredDistance(const Point2d<float>& a, const Point2d<float>& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return dx * dx + dy * dy;
}

template <class List>
bool listsDiffer(const List& a, const List& b)
{
    const int32_t common = std::min(a.getCount(), b.getCount());
    for (int32_t i = 0; i < common; ++i) {
        if (a[i].differs(b[i]))
            return true;
    }
    const List& longer = a.getCount() > common ? a : b;
    for (int32_t i = common; i < longer.getCount(); ++i) {
        if (!isZero(longer[i]))
            return true;
    }
    return false;
}

template <class List>
void blendLists(const List& a, double w, const List& b, List& out)
{
    const int32_t countA = a.getCount();
    const int32_t countB = b.getCount();
    const int32_t common = std::min(countA, countB);
    // Elements past the common length take the longer list's scaled by its own weight.
    const bool aLonger = countA > countB;
    const List* longer = aLonger ? &a : &b;
    const double tailWeight = aLonger ? 1.0 - w : w;
    // out may be a: each element is read before it is written, and resizing keeps the elements.
    out.resize(std::max(countA, countB));
    auto* target = out.writableData();
    for (int32_t i = 0; i < common; ++i)
        target[i] = mix(a[i], 1.0 - w, b[i], w);
    for (int32_t i = common; i < out.getCount(); ++i)
        target[i] = mix((*longer)[i], tailWeight, {}, 0.0);
}

template <class List>
double listDistance(const List& a, const List& b)
{
    const int32_t common = std::min(a.getCount(), b.getCount());
    double sum = 0.0;
    for (int32_t i = 0; i < common; ++i)
        sum += squaredDistance(a[i], b[i]);
    const List& longer = a.getCount() > common ? a : b;
    for (int32_t i = common; i < longer.getCount(); ++i)
        sum += squaredDistance(longer[i], {});
    return std::sqrt(sum);
}

}  // namespace pointlist

bool PointArray::differs(const PointArray& a, const PointArray& b)
{
    return pointlist::listsDiffer(a, b);
}

void PointArray::blend(const PointArray& a, double w, const PointArray& b, PointArray& out)
{
    pointlist::blendLists(a, w, b, out);
}

double PointArray::distance(const PointArray& a, const PointArray& b)
{
    return pointlist::listDistance(a, b);
}

bool Point2Array::differs(const Point2Array& a, const Point2Array& b)
{
    return pointlist::listsDiffer(a, b);
}

void Point2Array::blend(const Point2Array& a, double w, const Point2Array& b, Point2Array& out)
{
    pointlist::blendLists(a, w, b, out);
}

double Point2Array::distance(const Point2Array& a, const Point2Array& b)
{
    return pointlist::listDistance(a, b);
}

double quaternionAngleBetween(const Quaternation& a, const Quaternation& b)
{
    // r = a b^-1, with b^-1 the conjugate of b over its squared norm.
    const double n = b.dot(b);
    const double s = n > 0.0 ? 1.0 / n : 0.0;
    const double bx = -b.x * s, by = -b.y * s, bz = -b.z * s, bw = b.w * s;
    const double rx = a.w * bx + a.x * bw + a.y * bz - a.z * by;
    const double ry = a.w * by - a.x * bz + a.y * bw + a.z * bx;
    const double rz = a.w * bz + a.x * by - a.y * bx + a.z * bw;
    const double rw = a.w * bw - a.x * bx - a.y * by - a.z * bz;
    return 2.0 * std::atan2(std::sqrt(rx * rx + ry * ry + rz * rz), rw);
}
