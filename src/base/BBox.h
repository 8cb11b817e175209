#pragma once

// Axis-aligned boxes, planes, pick rays and the side tests that culling, picking and the BSP builder
// share. Every tolerance is 1e-5.

#include <cstdint>
#include <span>

#include "base/GPoint.h"

class Matrix;

// A point p is in front when normal . p + d is positive, behind when it is negative.
struct Plane {
    Point3<float> normal;
    float d;

    // Three collinear points give a zero normal and d 0: every point then lies on the plane.
    Plane& setFromPoints(const Point3<float>& p1, const Point3<float>& p2, const Point3<float>& p3);
    float distance(const Point3<float>& p) const { return normal.dot(p) + d; }
};

class BBox {
public:
    Point3<float> minimum;
    Point3<float> maximum;

    BBox() { setEmpty(); }
    static BBox constructAtPoint(const Point3<float>& p);

    // Minimum at the largest float, maximum at minus the largest float.
    BBox& setEmpty();
    // Only the x components are looked at.
    bool isEmpty() const { return minimum.x > maximum.x; }
    BBox& setToPoint(const Point3<float>& p);
    BBox& setFromPoints(int32_t n, const Point3<float>* points);

    BBox& extendByPoint(const Point3<float>& p);
    BBox& extendByBox(const BBox& other);
    // Box of the eight corners of box through m; an empty box stays empty.
    BBox& setTransformed(const BBox& box, const Matrix& m);
    BBox& extendByTransformedBox(const Matrix& m, const BBox& box);

    // Bounds included: a point on a face is inside, touching boxes are not disjoint.
    bool contains(const Point3<float>& p) const;
    bool isDisjoint(const BBox& other) const;
    bool isDisjointFromTransformed(const Matrix& m, const BBox& other) const;

    // An axis-aligned plane halfway between the facing faces of two separated boxes; the flags tell which
    // box lies on its positive side. False (nothing written) when no axis separates them.
    bool separatingPlane(const BBox& other, Plane& plane, bool& thisInFront, bool& otherInFront) const;
    // The plane through the centre across the longest extent.
    bool splitPlane(Plane& plane) const;
};

class Ray {
public:
    Point3<float> origin{};
    Point3<float> direction{};  // unit length, or zero for a degenerate ray
    int32_t dominantAxis = 0;  // 0 x, 1 y, 2 z
    int32_t flags = 0;
    float length = 0.0f;  // the pick code may replace it by its pick range

    Ray() = default;
    Ray(const Point3<float>& from, const Point3<float>& to);
};

// Side codes of the classification tests.
enum : int {
    kSideOn = 0,
    kSideBehind = 1,
    kSideFront = 2,
    kSideCrossing = 3,
};

int boxPlaneSide(const BBox& box, const Plane& plane);
// 2 when the box is in front of any plane, else 3.
int boxPlaneListSide(const BBox& box, std::span<const Plane> planes);
// True when the box is in front of some plane; otherwise crossing tells whether it is not behind them all.
bool boxOutsidePlanes(const BBox& box, std::span<const Plane> planes, bool& crossing);
bool boxOutsidePyramid(const BBox& box, const Point3<float>& apex, const Point3<float>& q0, const Point3<float>& q1,
                       const Point3<float>& q2, const Point3<float>& q3, bool& crossing);
// n must be at least 1. 0 on the plane, 1 behind, 2 in front, 3 crossing.
int pointsPlaneSide(int32_t n, const Point3<float>* points, const Plane& plane);

// The plane as a column vector multiplied from the right of m; pass the inverse of the point matrix.
void transformVec4(const Matrix& m, const Plane& src, Plane& dst);

static_assert(sizeof(Plane) == 16 && sizeof(BBox) == 24 && sizeof(Ray) == 36);
