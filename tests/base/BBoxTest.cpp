#include "base/BBox.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "base/Matrix.h"
#include "base/PlaneSet.h"

namespace {

using P = Point3<float>;

BBox box(P lo, P hi)
{
    BBox b;
    b.minimum = lo;
    b.maximum = hi;
    return b;
}

void expectPoint(const P& p, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

void expectBox(const BBox& b, P lo, P hi, float tol = 1e-5f)
{
    expectPoint(b.minimum, lo.x, lo.y, lo.z, tol);
    expectPoint(b.maximum, hi.x, hi.y, hi.z, tol);
}

Plane plane(float nx, float ny, float nz, float d)
{
    return {{nx, ny, nz}, d};
}

Matrix rotationZ(double angle)
{
    Matrix m;
    m.setAxisAngle({0, 0, 1}, angle);
    return m;
}

// The unit cube's six faces, normals out.
Array<Plane> cubePlanes()
{
    Array<Plane> planes;
    for (int a = 0; a < 3; ++a) {
        Plane hi = plane(0, 0, 0, -1);
        hi.normal[a] = 1;
        Plane lo = plane(0, 0, 0, 0);
        lo.normal[a] = -1;
        planes.append(hi);
        planes.append(lo);
    }
    return planes;
}

PointArray pointsOf(std::initializer_list<P> list)
{
    PointArray a;
    for (const P& p : list)
        a.append(p);
    return a;
}

}  // namespace

TEST(VectorOps, ExactComparisonsAndTies)
{
    P a{1, 2, 3};
    EXPECT_TRUE(a.equals({1, 2, 3}));
    EXPECT_TRUE(a.differs({1, 2, 3.0000005f}));
    P zero{0, 0, 0};
    expectPoint(zero.normalize(), 0, 0, 0, 0);
    P n;
    crossNormalized({2, 0, 0}, {0, 3, 0}, n);
    expectPoint(n, 0, 0, 1, 0);

    const int32_t i1 = 4, i2 = 4, i3 = 2;
    EXPECT_EQ(minOfInts(&i1, &i2), &i1);
    EXPECT_EQ(minOfInts(&i1, &i3), &i3);
    const float f1 = 1, f2 = 1, f3 = 5;
    EXPECT_EQ(maxOfFloats(&f1, &f2), &f1);
    EXPECT_EQ(maxOfFloats(&f1, &f3), &f3);
    const int32_t r1[4] = {0, 0, 640, 480}, r2[4] = {0, 0, 640, 480}, r3[4] = {0, 1, 640, 480};
    EXPECT_TRUE(rectEquals(r1, r2));
    EXPECT_FALSE(rectEquals(r1, r3));
}

TEST(BBoxEmpty, BitPatternsAndOnlyXDecides)
{
    BBox b;
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(std::bit_cast<uint32_t>(b.minimum.y), 0x7F7FFFFFu);
    EXPECT_EQ(std::bit_cast<uint32_t>(b.maximum.z), 0xFF7FFFFFu);
    EXPECT_FALSE(box({0, 5, 5}, {1, 0, 0}).isEmpty());
    EXPECT_TRUE(BBox().setFromPoints(0, nullptr).isEmpty());
}

TEST(BBoxEmpty, ExtendingAndTransforming)
{
    const BBox unit = box({0, 0, 0}, {1, 1, 1});

    BBox e;
    e.extendByBox(unit);
    expectBox(e, {0, 0, 0}, {1, 1, 1}, 0);

    BBox b = unit;
    b.extendByBox(BBox());
    expectBox(b, {0, 0, 0}, {1, 1, 1}, 0);

    // An empty box extended by a point becomes that point.
    BBox p;
    p.extendByPoint({2, 3, 4});
    expectBox(p, {2, 3, 4}, {2, 3, 4}, 0);

    // Transforming an empty box keeps it empty instead of spanning all of space.
    const Matrix rot = rotationZ(0.5);
    BBox t;
    t.setTransformed(BBox(), rot);
    EXPECT_TRUE(t.isEmpty());
    BBox u = unit;
    u.extendByTransformedBox(rot, BBox());
    expectBox(u, {0, 0, 0}, {1, 1, 1}, 0);
    EXPECT_TRUE(unit.isDisjointFromTransformed(rot, BBox()));
    Matrix squash;
    squash.scale({0, 0, 0});
    EXPECT_TRUE(unit.isDisjointFromTransformed(squash, BBox()));
}

TEST(BBox, PointsAndContainment)
{
    const P pts[] = {{1, 5, -2}, {-3, 2, 0}, {0, 7, 1}};
    BBox b;
    b.setFromPoints(3, pts);
    expectBox(b, {-3, 2, -2}, {1, 7, 1}, 0);
    EXPECT_TRUE(b.contains({1, 7, 1}));
    EXPECT_TRUE(b.contains({-3, 4, 0}));
    EXPECT_FALSE(b.contains({1.0001f, 4, 0}));
    expectBox(BBox::constructAtPoint({1, 2, 3}), {1, 2, 3}, {1, 2, 3}, 0);
}

TEST(BBox, DisjointAndSeparatingPlane)
{
    const BBox a = box({0, 0, 0}, {1, 1, 1});
    const BBox right = box({1, 0, 0}, {2, 1, 1});
    EXPECT_FALSE(a.isDisjoint(right)) << "a shared face is no gap";
    EXPECT_TRUE(a.isDisjoint(box({1.5f, 0, 0}, {2, 1, 1})));

    struct Case {
        BBox other;
        P normal;
        float d;
        bool thisInFront;
    };
    const Case cases[] = {
        {right, {1, 0, 0}, -1, false},
        {box({-2, 0, 0}, {-1, 1, 1}), {1, 0, 0}, 0.5f, true},
        {box({0, 3, 0}, {1, 4, 1}), {0, 1, 0}, -2, false},
        {box({0, 0, -5}, {1, 1, -1}), {0, 0, 1}, 0.5f, true},
    };
    for (const Case& c : cases) {
        Plane p{};
        bool thisFront = false;
        bool otherFront = false;
        ASSERT_TRUE(a.separatingPlane(c.other, p, thisFront, otherFront));
        expectPoint(p.normal, c.normal.x, c.normal.y, c.normal.z, 0);
        EXPECT_FLOAT_EQ(p.d, c.d);
        EXPECT_EQ(thisFront, c.thisInFront);
        EXPECT_EQ(otherFront, !c.thisInFront);
    }

    Plane untouched = plane(9, 9, 9, 9);
    bool thisFront = false;
    bool otherFront = false;
    EXPECT_FALSE(a.separatingPlane(box({0.5f, 0.5f, 0.5f}, {2, 2, 2}), untouched, thisFront, otherFront));
    EXPECT_EQ(untouched.d, 9);
}

TEST(BBox, SplitPlaneTakesLongestAxisLowerOnTies)
{
    Plane p{};
    EXPECT_TRUE(box({0, 0, 0}, {2, 4, 1}).splitPlane(p));
    expectPoint(p.normal, 0, 1, 0, 0);
    EXPECT_FLOAT_EQ(p.d, -2);
    box({0, 0, 0}, {3, 3, 3}).splitPlane(p);
    expectPoint(p.normal, 1, 0, 0, 0);
    box({0, 0, -4}, {1, 3, 2}).splitPlane(p);
    expectPoint(p.normal, 0, 0, 1, 0);
    EXPECT_FLOAT_EQ(p.d, 1);
}

TEST(BBox, TransformedBoxes)
{
    const BBox unit = box({0, 0, 0}, {1, 1, 1});
    const float r2 = std::numbers::sqrt2_v<float>;
    BBox t;
    t.setTransformed(unit, rotationZ(std::numbers::pi / 4));
    expectBox(t, {-r2 / 2, 0, 0}, {r2 / 2, r2, 1});

    BBox acc = box({5, 5, 5}, {6, 6, 6});
    Matrix move;
    move.setTranslation({-1, 0, 0});
    acc.extendByTransformedBox(move, unit);
    expectBox(acc, {-1, 0, 0}, {6, 6, 6});

    BBox fromEmpty;
    fromEmpty.extendByTransformedBox(move, unit);
    expectBox(fromEmpty, {-1, 0, 0}, {0, 1, 1});

    // Identity kind: a plain union, the elements are not looked at.
    Matrix stale = move;
    stale.kind = Matrix::kIdentity;
    BBox same = box({5, 5, 5}, {6, 6, 6});
    same.extendByTransformedBox(stale, unit);
    expectBox(same, {0, 0, 0}, {6, 6, 6});
}

TEST(BBox, DisjointFromTransformedUsesTwoCornersOnlyForTranslationAndScale)
{
    // A quarter turn about z, once labelled honestly and once as a mere translation: the translation kind
    // takes the two corners as they come and sees a gap that the eight corners fill.
    const BBox target = box({-1, 0, 0}, {-0.5f, 1, 1});
    const BBox unit = box({0, 0, 0}, {1, 1, 1});
    Matrix turn = rotationZ(std::numbers::pi / 2);
    EXPECT_FALSE(target.isDisjointFromTransformed(turn, unit));
    turn.kind = Matrix::kTranslation;
    EXPECT_TRUE(target.isDisjointFromTransformed(turn, unit));

    Matrix shift;
    shift.setTranslation({3, 0, 0});
    EXPECT_TRUE(unit.isDisjointFromTransformed(shift, unit));
    shift.setTranslation({1, 0, 0});
    EXPECT_FALSE(unit.isDisjointFromTransformed(shift, unit));
}

TEST(PlaneTest, FromPoints)
{
    Plane p{};
    p.setFromPoints({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    expectPoint(p.normal, 0, 0, 1, 0);
    EXPECT_FLOAT_EQ(p.d, -2);

    p.setFromPoints({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    expectPoint(p.normal, 0, 0, 0, 0);
    EXPECT_EQ(p.d, 0);
    EXPECT_EQ(pointsPlaneSide(1, &p.normal, p), kSideOn);
}

TEST(VolumeTests, BoxPlaneSide)
{
    const Plane z0 = plane(0, 0, 1, 0);
    struct Case {
        BBox b;
        int side;
    };
    const Case cases[] = {
        {box({0, 0, -1}, {1, 1, 0}), 1},         // farthest corner on the plane
        {box({0, 0, -1}, {1, 1, 5e-6f}), 1},     // within the tolerance in front
        {box({0, 0, 0}, {1, 1, 0}), 1},          // flat in the plane
        {box({0, 0, -1}, {1, 1, 1e-4f}), 3},
        {box({0, 0, -5e-6f}, {1, 1, 1}), 2},     // nearest corner within the tolerance behind
        {box({0, 0, 1}, {1, 1, 2}), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boxPlaneSide(c.b, z0), c.side) << c.b.minimum.z << ".." << c.b.maximum.z;

    // Tilted normals pick their corners per axis.
    const Plane diag = plane(std::numbers::sqrt2_v<float> / 2, -std::numbers::sqrt2_v<float> / 2, 0, 0);
    EXPECT_EQ(boxPlaneSide(box({1, -2, 0}, {2, -1, 1}), diag), 2);
    EXPECT_EQ(boxPlaneSide(box({-2, 1, 0}, {-1, 2, 1}), diag), 1);
    EXPECT_EQ(boxPlaneSide(box({-1, -1, 0}, {1, 1, 1}), diag), 3);
}

TEST(VolumeTests, BoxAgainstPlaneLists)
{
    const Array<Plane> cube = cubePlanes();
    const std::span<const Plane> planes(cube.data(), cube.getCount());
    bool crossing = true;

    EXPECT_FALSE(boxOutsidePlanes(box({0, 0, 0}, {1, 1, 1}), {}, crossing));
    EXPECT_FALSE(crossing);

    EXPECT_FALSE(boxOutsidePlanes(box({0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}), planes, crossing));
    EXPECT_FALSE(crossing);
    EXPECT_EQ(boxPlaneListSide(box({0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}), planes), 3);

    EXPECT_FALSE(boxOutsidePlanes(box({0.5f, 0.5f, 0.5f}, {1.5f, 0.8f, 0.8f}), planes, crossing));
    EXPECT_TRUE(crossing);

    crossing = false;
    EXPECT_TRUE(boxOutsidePlanes(box({0.2f, 2, 0.2f}, {0.8f, 3, 0.8f}), planes, crossing));
    EXPECT_TRUE(crossing);
    EXPECT_EQ(boxPlaneListSide(box({0.2f, 2, 0.2f}, {0.8f, 3, 0.8f}), planes), 2);
}

TEST(VolumeTests, BoxOutsidePyramid)
{
    // Apex at the eye, base one unit down -z; corners ordered so the normals point out.
    const P apex{0, 0, 0};
    const P q0{-1, -1, -1}, q1{-1, 1, -1}, q2{1, 1, -1}, q3{1, -1, -1};
    bool crossing = true;
    EXPECT_FALSE(boxOutsidePyramid(box({-0.1f, -0.1f, -0.6f}, {0.1f, 0.1f, -0.4f}), apex, q0, q1, q2, q3, crossing));
    EXPECT_FALSE(crossing);
    EXPECT_TRUE(boxOutsidePyramid(box({-0.1f, -0.1f, -3}, {0.1f, 0.1f, -2}), apex, q0, q1, q2, q3, crossing));
    EXPECT_TRUE(crossing);
    EXPECT_TRUE(boxOutsidePyramid(box({2, -0.1f, -0.6f}, {3, 0.1f, -0.4f}), apex, q0, q1, q2, q3, crossing));
    EXPECT_FALSE(boxOutsidePyramid(box({0.3f, -0.1f, -0.6f}, {3, 0.1f, -0.4f}), apex, q0, q1, q2, q3, crossing));
    EXPECT_TRUE(crossing);
}

TEST(VolumeTests, PointsPlaneSide)
{
    const Plane z0 = plane(0, 0, 1, 0);
    struct Case {
        std::vector<P> pts;
        int side;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {0, 0, 1e-6f}}, 2},        // on the plane, then the exact sign decides
        {{{0, 0, 0}, {0, 0, -1e-6f}}, 1},
        {{{0, 0, 0}, {1, 0, 0}}, 0},
        {{{0, 0, -1}, {0, 0, 5e-6f}}, 1},       // behind, then within the tolerance in front
        {{{0, 0, -1}, {0, 0, 1}}, 3},
        {{{0, 0, 1}, {0, 0, -1e-6f}, {0, 0, 2}}, 2},
        {{{0, 0, 1}, {0, 0, -1}, {0, 0, 2}}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointsPlaneSide(static_cast<int32_t>(c.pts.size()), c.pts.data(), z0), c.side);
    EXPECT_EQ(pointsPlaneSide(0, nullptr, z0), 3);
}

TEST(RayTest, DirectionLengthAndDominantAxis)
{
    const Ray degenerate({1, 2, 3}, {1, 2, 3});
    expectPoint(degenerate.origin, 1, 2, 3, 0);
    expectPoint(degenerate.direction, 0, 0, 0, 0);
    EXPECT_EQ(degenerate.length, 0);
    EXPECT_EQ(degenerate.dominantAxis, 0);
    EXPECT_EQ(degenerate.flags, 0);

    const Ray r({0, 0, 0}, {0, 3, -4});
    expectPoint(r.direction, 0, 0.6f, -0.8f);
    EXPECT_FLOAT_EQ(r.length, 5);
    EXPECT_EQ(r.dominantAxis, 2);

    struct Case {
        P to;
        int axis;
    };
    const Case cases[] = {{{1, 1, 0}, 0}, {{1, -2, 2}, 1}, {{-1, 2, 0}, 1}, {{3, 1, -2}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Ray({0, 0, 0}, c.to).dominantAxis, c.axis) << c.to.x << " " << c.to.y << " " << c.to.z;
}

TEST(PlaneSetTest, TransformsPointsAndPlanes)
{
    const PointArray corners = pointsOf({{0, 0, 0}, {1, 1, 1}, {1, 0, 1}});
    Matrix move;
    move.setTranslation({2, 0, 0});
    Matrix inverse;
    inverse.setInverse(move);

    const PlaneSet set(move, inverse, corners, cubePlanes());
    ASSERT_EQ(set.points.getCount(), 3);
    expectPoint(set.points[1], 3, 1, 1, 0);
    expectBox(set.bounds, {2, 0, 0}, {3, 1, 1}, 0);
    ASSERT_EQ(set.planes.getCount(), 6);
    // x <= 1 moved by 2 is x <= 3; -x <= 0 is -x <= -2.
    EXPECT_FLOAT_EQ(set.planes[0].d, -3);
    EXPECT_FLOAT_EQ(set.planes[1].d, 2);

    PlaneSet none(move, inverse, PointArray(), Array<Plane>());
    EXPECT_TRUE(none.bounds.isEmpty());
}

TEST(PlaneSetTest, ClassifyPoints)
{
    Matrix id;
    const PlaneSet cube(id, id, PointArray(), cubePlanes());
    Array<int32_t> masks;

    EXPECT_EQ(cube.classifyPoints(PointArray(), masks), 2);
    EXPECT_EQ(masks.getCount(), 0);

    EXPECT_EQ(cube.classifyPoints(pointsOf({{0.5f, 0.5f, 0.5f}, {0.1f, 0.9f, 0.2f}}), masks), 1);
    ASSERT_EQ(masks.getCount(), 2);
    EXPECT_EQ(masks[0], 0);
    EXPECT_EQ(masks[1], 0);

    // Both beyond x = 1 (plane 0), one also beyond y = 1 (plane 2): outside.
    EXPECT_EQ(cube.classifyPoints(pointsOf({{2, 0.5f, 0.5f}, {2, 2, 0.5f}}), masks), 2);
    EXPECT_EQ(masks[0], 0x1);
    EXPECT_EQ(masks[1], 0x5);

    // Outside different planes, or partly inside: crossing. A point on a face counts as not behind it.
    EXPECT_EQ(cube.classifyPoints(pointsOf({{2, 0.5f, 0.5f}, {-1, 0.5f, 0.5f}}), masks), 3);
    EXPECT_EQ(cube.classifyPoints(pointsOf({{0.5f, 0.5f, 0.5f}, {1, 0.5f, 0.5f}}), masks), 3);
    EXPECT_EQ(masks[1], 0x1);
}

TEST(PointArrayMath, TransformAndPlaneSide)
{
    PointArray points;
    points.append(Point3<float>{1, 0, 0});
    points.append(Point3<float>{2, 0, 0});
    Matrix m;
    m.setTranslation(Point3<float>{0, 0, 5});
    points.transform(m);
    EXPECT_FLOAT_EQ(points[1].z, 5.0f);
    Plane plane;
    plane.normal = Point3<float>{0, 0, 1};
    plane.d = -1.0f;
    EXPECT_EQ(points.planeSide(plane), kSideFront);
    plane.d = -6.0f;
    EXPECT_EQ(points.planeSide(plane), kSideBehind);
}
