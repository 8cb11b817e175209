#include "geometry/GDelaunayHull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

struct Hull {
    std::vector<Point3<float>> points;
    Array<int32_t> triangles;
    int32_t triangleCount = -1;
};

Hull hullOf(std::vector<Point3<float>> points)
{
    Hull hull;
    hull.points = std::move(points);
    EXPECT_EQ(delaunayHull(int32_t(hull.points.size()), hull.points.data(), hull.triangleCount, hull.triangles), 1);
    EXPECT_EQ(hull.triangles.getCount(), hull.triangleCount * 3);
    return hull;
}

std::vector<Point3<float>> cubeCorners(float x0, float size)
{
    std::vector<Point3<float>> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({x0 + size * float(i & 1), size * float((i >> 1) & 1), size * float((i >> 2) & 1)});
    return corners;
}

std::set<std::array<int, 3>> sortedTriangles(const Hull& hull)
{
    std::set<std::array<int, 3>> result;
    for (int32_t i = 0; i < hull.triangleCount; ++i) {
        std::array<int, 3> t = {hull.triangles[3 * i], hull.triangles[3 * i + 1], hull.triangles[3 * i + 2]};
        std::sort(t.begin(), t.end());
        result.insert(t);
    }
    return result;
}

int separate(const Hull& a, const Hull& b, SeparatingPlane& plane)
{
    return findSeparatingPlane(a.points.data(), a.triangleCount, a.triangles.data(), b.points.data(),
                               b.triangleCount, b.triangles.data(), plane);
}

// +1 or -1 when every point is on that side of the plane or on it, 0 when they lie on both sides.
int sideOfAll(const std::vector<Point3<float>>& points, const SeparatingPlane& plane)
{
    bool above = false, below = false;
    for (const Point3<float>& p : points) {
        const double value = double(plane.normal.dot(p)) - plane.d;
        above |= value > 1e-6;
        below |= value < -1e-6;
    }
    return above && below ? 0 : above ? 1 : -1;
}

}  // namespace

TEST(GDelaunayHull, CubeCornersGiveTwoTrianglesPerFace)
{
    std::vector<Point3<float>> points = cubeCorners(0, 1);
    points.push_back({0.5f, 0.4f, 0.6f});  // well inside: adds nothing
    const Hull hull = hullOf(points);
    ASSERT_EQ(hull.triangleCount, 12);
    EXPECT_EQ(sortedTriangles(hull).size(), 12u) << "no triangle twice";
    int perFace[6] = {};
    for (int32_t i = 0; i < hull.triangleCount; ++i) {
        const int a = hull.triangles[3 * i], b = hull.triangles[3 * i + 1], c = hull.triangles[3 * i + 2];
        ASSERT_LT(std::max({a, b, c}), 8) << "the inner point is on no triangle";
        // Corners on one cube face agree in one coordinate bit.
        int faces = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const int bit = 1 << axis;
            if ((a & bit) == (b & bit) && (b & bit) == (c & bit)) {
                ++perFace[2 * axis + ((a & bit) ? 1 : 0)];
                ++faces;
            }
        }
        EXPECT_EQ(faces, 1) << "triangle " << i << " lies on one cube face";
    }
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(perFace[f], 2) << "cube face " << f;
}

TEST(GDelaunayHull, TetrahedronGivesItsFourFaces)
{
    const Hull hull = hullOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    EXPECT_EQ(sortedTriangles(hull),
              (std::set<std::array<int, 3>>{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}));
}

TEST(GDelaunayHull, OctahedronWithInnerPoints)
{
    std::vector<Point3<float>> points = {{1, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 3}, {0, 0, -3}};
    for (int i = 0; i < 20; ++i)
        points.push_back({0.02f * float(i % 5) - 0.04f, 0.03f * float(i % 3), 0.05f * float(i % 4) - 0.1f});
    const Hull hull = hullOf(points);
    EXPECT_EQ(hull.triangleCount, 8);
    for (const auto& t : sortedTriangles(hull))
        EXPECT_LT(t[2], 6);
}

TEST(GDelaunayHull, SamePointsSameHullAndNoSharedRandomState)
{
    // The jitter has its own sequence: the process's rand is neither reseeded nor advanced.
    std::srand(5);
    const int expectedDraw = std::rand();
    std::srand(5);
    std::vector<Point3<float>> points = cubeCorners(2, 3);
    points.push_back({3, 4, 4});
    points.push_back({2.5f, 3.5f, 1});
    const Hull first = hullOf(points);
    EXPECT_EQ(std::rand(), expectedDraw);

    std::srand(11);
    const Hull second = hullOf(points);
    ASSERT_EQ(second.triangleCount, first.triangleCount);
    EXPECT_TRUE(std::equal(first.triangles.begin(), first.triangles.end(), second.triangles.begin()));
}

TEST(GDelaunayHull, DegenerateInputs)
{
    Array<int32_t> triangles;
    triangles.append(42);
    int32_t count = -1;
    EXPECT_EQ(delaunayHull(0, nullptr, count, triangles), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(triangles.getCount(), 0);

    // A coordinate that is not finite: no hull, outputs untouched.
    const Point3<float> bad[4] = {{0, 0, 0}, {1, 0, 0}, {0, NAN, 0}, {0, 0, 1}};
    triangles.append(7);
    count = -1;
    EXPECT_EQ(delaunayHull(4, bad, count, triangles), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(triangles.getCount(), 1);

    // Coincident points make no usable tetrahedra but must come back cleanly.
    const Point3<float> same[5] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const int result = delaunayHull(5, same, count, triangles);
    EXPECT_TRUE(result == 0 || result == 1);
}

TEST(GDelaunayHull, CavityWithTooManyFacesGivesUp)
{
    // Thousands of points on a bowl, then one below it that sees the whole bowl at once.
    std::vector<Point3<float>> points;
    constexpr int kBowl = 4000;
    for (int i = 0; i < kBowl; ++i) {
        const double r = std::sqrt((i + 0.5) / kBowl);
        const double a = i * 2.399963229728653;
        const double x = r * std::cos(a), y = r * std::sin(a);
        points.push_back({float(x), float(y), float(x * x + y * y)});
    }
    points.push_back({0, 0, -2});
    Array<int32_t> triangles;
    triangles.append(1);
    int32_t count = -1;
    EXPECT_EQ(delaunayHull(int32_t(points.size()), points.data(), count, triangles), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(triangles.getCount(), 1);
}

TEST(GDelaunayHull, PointsOnASphereGiveAClosedConvexSurface)
{
    // Spread over a sphere, with scattered points well inside: every triangle's plane has all points on
    // one side, the triangles close up (F = 2V - 4), and only sphere points are used.
    constexpr int kSurface = 150;
    std::vector<Point3<float>> points;
    for (int i = 0; i < kSurface; ++i) {
        const double z = 1 - (2 * i + 1.0) / kSurface;
        const double r = std::sqrt(1 - z * z);
        const double a = i * 2.399963229728653;
        points.push_back({float(3 * r * std::cos(a)), float(2 * r * std::sin(a)), float(z)});
    }
    for (int i = 0; i < 40; ++i)
        points.push_back({0.3f * float(i % 7) - 0.9f, 0.2f * float(i % 5) - 0.4f, 0.1f * float(i % 3) - 0.1f});
    const Hull hull = hullOf(points);
    std::set<int> used;
    for (int32_t i = 0; i < hull.triangleCount; ++i) {
        const int32_t* t = hull.triangles.data() + 3 * i;
        used.insert({t[0], t[1], t[2]});
        const Point3<float> n = (points[t[1]] - points[t[0]]).cross(points[t[2]] - points[t[0]]);
        const SeparatingPlane plane{n, n.dot(points[t[0]])};
        EXPECT_NE(sideOfAll(points, plane), 0) << "triangle " << i << " is not on the hull";
    }
    EXPECT_EQ(int(used.size()), kSurface);
    EXPECT_LT(*used.rbegin(), kSurface);
    EXPECT_EQ(hull.triangleCount, 2 * kSurface - 4);
    EXPECT_EQ(sortedTriangles(hull).size(), size_t(hull.triangleCount));
}

TEST(GDelaunayHull, CubesApartAreSeparatedAndOverlappingOnesAreNot)
{
    struct Case {
        const char* name;
        float offset;
        int expected;
    };
    const Case cases[] = {
        {"0.5 apart along x", 1.5f, 1},
        {"touching faces", 1.0f, 1},
        {"overlapping", 0.5f, 0},
    };
    for (const Case& c : cases) {
        const Hull a = hullOf(cubeCorners(0, 1));
        const Hull b = hullOf(cubeCorners(c.offset, 1));
        SeparatingPlane plane{{9, 9, 9}, 9};
        EXPECT_EQ(separate(a, b, plane), c.expected) << c.name;
        if (c.expected) {
            const int sideA = sideOfAll(a.points, plane);
            const int sideB = sideOfAll(b.points, plane);
            EXPECT_EQ(sideA * sideB, -1) << c.name << ": one hull on each side";
        } else {
            EXPECT_EQ(plane.d, 9.0f) << c.name << ": nothing written";
        }
    }
}

TEST(GDelaunayHull, CrossedEdgesAreSeparatedByAnEdgePlane)
{
    // Two wedges whose ridges cross, one above the other: no face plane of either has the other wholly on
    // one side, only the plane through both ridge directions does.
    const float e = 0.05f;
    const Hull a = hullOf({{-1, 0, e}, {1, 0, e}, {0, -1, 1}, {0, 1, 1}});
    const Hull b = hullOf({{0, -1, -e}, {0, 1, -e}, {-1, 0, -1}, {1, 0, -1}});
    ASSERT_EQ(a.triangleCount, 4);
    ASSERT_EQ(b.triangleCount, 4);
    for (const Hull* own : {&a, &b}) {
        const Hull* other = own == &a ? &b : &a;
        for (int32_t i = 0; i < own->triangleCount; ++i) {
            const Point3<float>& v0 = own->points[own->triangles[3 * i]];
            const Point3<float> n =
                (own->points[own->triangles[3 * i + 1]] - v0).cross(own->points[own->triangles[3 * i + 2]] - v0);
            const SeparatingPlane facePlane{n, n.dot(v0)};
            const int otherSide =
                hullSide(other->triangleCount, other->triangles.data(), facePlane, other->points.data());
            const int ownSide =
                hullFirstSide(own->triangleCount, own->triangles.data(), facePlane, own->points.data());
            EXPECT_TRUE(otherSide == 0 || otherSide == ownSide) << "a face plane would separate the wedges";
        }
    }
    SeparatingPlane plane{};
    ASSERT_EQ(separate(a, b, plane), 1);
    EXPECT_EQ(plane.normal.x, 0.0f);
    EXPECT_EQ(plane.normal.y, 0.0f);
    EXPECT_EQ(sideOfAll(a.points, plane) * sideOfAll(b.points, plane), -1);
}

TEST(GDelaunayHull, SideTests)
{
    // Two triangles in the plane z = 0, one point of the second lifted.
    const Point3<float> points[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 2}};
    const int32_t flat[6] = {0, 1, 2, 1, 3, 2};
    const int32_t lifted[6] = {0, 1, 2, 1, 4, 2};
    const SeparatingPlane z0{{0, 0, 1}, 0};
    const SeparatingPlane z1{{0, 0, 1}, 1};
    EXPECT_EQ(hullSide(2, flat, z0, points), -1) << "all on the plane counts as below";
    EXPECT_EQ(hullFirstSide(2, flat, z0, points), 0);
    EXPECT_EQ(hullSide(2, lifted, z0, points), 1);
    EXPECT_EQ(hullFirstSide(2, lifted, z0, points), 1);
    EXPECT_EQ(hullSide(2, lifted, z1, points), 0);
    EXPECT_EQ(hullFirstSide(2, lifted, z1, points), -1);
    const SeparatingPlane within{{0, 0, 1}, -5e-9f};
    EXPECT_EQ(hullSide(2, flat, within, points), -1) << "inside the tolerance is on the plane";
}

TEST(GDelaunayHull, EdgeListKeepsEachUndirectedEdgeOnceNewestFirst)
{
    HullEdgeList list;
    const HullEdgeList::Edge& first = addUniqueEdge(list, 3, 5);
    EXPECT_EQ(first.a, 3);
    EXPECT_EQ(first.b, 5);
    addUniqueEdge(list, 1, 2);
    const HullEdgeList::Edge& again = addUniqueEdge(list, 5, 3);
    EXPECT_EQ(again.a, 3) << "the entry of the pair as first added";
    EXPECT_EQ(again.b, 5);
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ(list[0].a, 1);
    EXPECT_EQ(list[1].a, 3);
}
