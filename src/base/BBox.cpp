#include "base/BBox.h"

#include "base/Array.h"

#include <cmath>
#include <limits>

#include "base/Matrix.h"

namespace {

constexpr float kTolerance = 1e-5f;
constexpr float kLargest = std::numeric_limits<float>::max();

Point3<float> corner(const BBox& box, int i)
{
    return {(i & 1) ? box.maximum.x : box.minimum.x, (i & 2) ? box.maximum.y : box.minimum.y,
            (i & 4) ? box.maximum.z : box.minimum.z};
}

Plane axisPlane(int axis, float d)
{
    Plane p{{0.0f, 0.0f, 0.0f}, d};
    p.normal[axis] = 1.0f;
    return p;
}

}  // namespace

Plane& Plane::setFromPoints(const Point3<float>& p1, const Point3<float>& p2, const Point3<float>& p3)
{
    crossNormalized(p2 - p1, p3 - p1, normal);
    d = -normal.dot(p1);
    return *this;
}

BBox BBox::constructAtPoint(const Point3<float>& p)
{
    BBox b;
    b.setToPoint(p);
    return b;
}

BBox& BBox::setEmpty()
{
    minimum.set(kLargest, kLargest, kLargest);
    maximum.set(-kLargest, -kLargest, -kLargest);
    return *this;
}

BBox& BBox::setToPoint(const Point3<float>& p)
{
    minimum = p;
    maximum = p;
    return *this;
}

BBox& BBox::setFromPoints(int32_t n, const Point3<float>* points)
{
    if (n < 1 || points == nullptr)
        return setEmpty();
    setToPoint(points[0]);
    for (int32_t i = 1; i < n; ++i)
        extendByPoint(points[i]);
    return *this;
}

BBox& BBox::extendByPoint(const Point3<float>& p)
{
    // Two independent tests rather than "below, else above": the result is the same for a non-empty
    // box, and an empty box becomes the point instead of staying empty.
    for (int a = 0; a < 3; ++a) {
        if (p[a] < minimum[a])
            minimum[a] = p[a];
        if (p[a] > maximum[a])
            maximum[a] = p[a];
    }
    return *this;
}

BBox& BBox::extendByBox(const BBox& other)
{
    if (isEmpty()) {
        *this = other;
    } else if (!other.isEmpty()) {
        extendByPoint(other.minimum);
        extendByPoint(other.maximum);
    }
    return *this;
}

BBox& BBox::setTransformed(const BBox& box, const Matrix& m)
{
    // The corners of an empty box are +-FLT_MAX; transformed they would span all of space.
    if (box.isEmpty())
        return setEmpty();
    const BBox src = box;  // box may be this one
    for (int i = 0; i < 8; ++i) {
        Point3<float> p;
        m.transformPoint(corner(src, i), p);
        if (i == 0)
            setToPoint(p);
        else
            extendByPoint(p);
    }
    return *this;
}

BBox& BBox::extendByTransformedBox(const Matrix& m, const BBox& box)
{
    if (m.kind == Matrix::kIdentity)
        return extendByBox(box);
    if (box.isEmpty())
        return *this;
    const BBox src = box;
    for (int i = 0; i < 8; ++i) {
        Point3<float> p;
        m.transformPoint(corner(src, i), p);
        if (isEmpty())
            setToPoint(p);
        else
            extendByPoint(p);
    }
    return *this;
}

bool BBox::contains(const Point3<float>& p) const
{
    return minimum.x <= p.x && p.x <= maximum.x && minimum.y <= p.y && p.y <= maximum.y && minimum.z <= p.z &&
           p.z <= maximum.z;
}

bool BBox::isDisjoint(const BBox& other) const
{
    for (int a = 0; a < 3; ++a) {
        if (minimum[a] > other.maximum[a] || other.minimum[a] > maximum[a])
            return true;
    }
    return false;
}

bool BBox::isDisjointFromTransformed(const Matrix& m, const BBox& other) const
{
    if (other.isEmpty())
        return true;
    if (m.kind == Matrix::kIdentity)
        return isDisjoint(other);
    BBox moved;
    if ((m.kind & ~(Matrix::kTranslation | Matrix::kScale)) == 0) {
        // Translation and positive uniform scale keep the corners' order: two corners suffice.
        m.transformPoint(other.minimum, moved.minimum);
        m.transformPoint(other.maximum, moved.maximum);
    } else {
        moved.setTransformed(other, m);
    }
    return isDisjoint(moved);
}

bool BBox::separatingPlane(const BBox& other, Plane& plane, bool& thisInFront, bool& otherInFront) const
{
    for (int a = 0; a < 3; ++a) {
        if (other.minimum[a] >= maximum[a]) {
            plane = axisPlane(a, -(maximum[a] + other.minimum[a]) / 2.0f);
            thisInFront = false;
            otherInFront = true;
            return true;
        }
        if (minimum[a] >= other.maximum[a]) {
            plane = axisPlane(a, -(minimum[a] + other.maximum[a]) / 2.0f);
            thisInFront = true;
            otherInFront = false;
            return true;
        }
    }
    return false;
}

bool BBox::splitPlane(Plane& plane) const
{
    const float ex = std::fabs(maximum.x - minimum.x);
    const float ey = std::fabs(maximum.y - minimum.y);
    const float ez = std::fabs(maximum.z - minimum.z);
    int axis = 0;
    float longest = ex;
    if (ey > longest) {
        axis = 1;
        longest = ey;
    }
    if (ez > longest)
        axis = 2;
    plane = axisPlane(axis, -(minimum[axis] + maximum[axis]) / 2.0f);
    return true;
}

Ray::Ray(const Point3<float>& from, const Point3<float>& to)
    : origin(from), direction(to - from), dominantAxis(0), flags(0), length(direction.length())
{
    if (length > 0.0f)
        direction.scaleBy(1.0f / length);
    const float ax = std::fabs(direction.x);
    const float ay = std::fabs(direction.y);
    const float az = std::fabs(direction.z);
    if (az > std::fmax(ax, ay))
        dominantAxis = 2;
    else if (ay > ax)
        dominantAxis = 1;
}

int boxPlaneSide(const BBox& box, const Plane& plane)
{
    Point3<float> farthest;
    Point3<float> nearest;
    for (int a = 0; a < 3; ++a) {
        farthest[a] = plane.normal[a] >= 0.0f ? box.maximum[a] : box.minimum[a];
        nearest[a] = plane.normal[a] <= 0.0f ? box.maximum[a] : box.minimum[a];
    }
    if (plane.distance(farthest) < kTolerance)
        return kSideBehind;
    if (plane.distance(nearest) >= -kTolerance)
        return kSideFront;
    return kSideCrossing;
}

int boxPlaneListSide(const BBox& box, std::span<const Plane> planes)
{
    for (const Plane& p : planes) {
        if (boxPlaneSide(box, p) == kSideFront)
            return kSideFront;
    }
    return kSideCrossing;
}

bool boxOutsidePlanes(const BBox& box, std::span<const Plane> planes, bool& crossing)
{
    size_t behind = 0;
    for (const Plane& p : planes) {
        const int side = boxPlaneSide(box, p);
        if (side == kSideFront) {
            crossing = true;
            return true;
        }
        if (side == kSideBehind)
            ++behind;
    }
    crossing = behind != planes.size();
    return false;
}

bool boxOutsidePyramid(const BBox& box, const Point3<float>& apex, const Point3<float>& q0, const Point3<float>& q1,
                       const Point3<float>& q2, const Point3<float>& q3, bool& crossing)
{
    Plane planes[5];
    planes[0].setFromPoints(q0, q1, q2);
    planes[1].setFromPoints(apex, q1, q0);
    planes[2].setFromPoints(apex, q2, q1);
    planes[3].setFromPoints(apex, q3, q2);
    planes[4].setFromPoints(apex, q0, q3);
    return boxOutsidePlanes(box, planes, crossing);
}

int pointsPlaneSide(int32_t n, const Point3<float>* points, const Plane& plane)
{
    if (n < 1 || points == nullptr)
        return kSideCrossing;
    const float first = plane.distance(points[0]);
    int result = first < -kTolerance ? kSideBehind : (first > kTolerance ? kSideFront : kSideOn);
    for (int32_t i = 1; i < n; ++i) {
        const float dist = plane.distance(points[i]);
        if (result == kSideOn) {
            // Everything so far lay on the plane: the exact sign of the next point decides.
            if (dist < 0.0f)
                result = kSideBehind;
            else if (dist > 0.0f)
                result = kSideFront;
        } else if (result == kSideBehind ? dist > kTolerance : dist < -kTolerance) {
            return kSideCrossing;
        }
    }
    return result;
}

void transformVec4(const Matrix& m, const Plane& src, Plane& dst)
{
    const Point4<float> in{src.normal.x, src.normal.y, src.normal.z, src.d};
    Point4<float> out;
    transformVec4(m, in, out);
    dst.normal.set(out.x, out.y, out.z);
    dst.d = out.w;
}

void PointArray::transform(const Matrix& m)
{
    Point3<float>* points = writableData();
    for (int32_t i = 0; i < getCount(); ++i)
        m.transformPoint(points[i], points[i]);
}

int PointArray::planeSide(const Plane& plane) const
{
    return pointsPlaneSide(getCount(), data(), plane);
}
