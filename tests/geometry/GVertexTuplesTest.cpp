#include "geometry/GVertexTuples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

#include "ShellTestSupport.h"

namespace {

using shelltest::toVector;

ShellVertexIndexRecord tuple(int32_t c, int32_t n, int32_t col, int32_t t)
{
    return {c, n, col, t};
}

bool sameTuple(const ShellVertexIndexRecord& a, const ShellVertexIndexRecord& b)
{
    return a.vertex == b.vertex && a.normal == b.normal && a.color == b.color && a.texCoord == b.texCoord;
}

TEST(GVertexTupleHash, EqualCornersShareATupleAndAnyDifferingIndexMakesANewOne)
{
    Array<ShellVertexIndexRecord> tuples;
    tuples.append(tuple(0, 0, 0, 0));  // made before the build: numbering continues after it
    GVertexTupleHash hash;
    hash.init(tuples, 6);
    EXPECT_EQ(hash.findOrAdd(tuple(5, 2, 0, 0)), 1);
    EXPECT_EQ(hash.findOrAdd(tuple(5, 2, 0, 1)), 2) << "texture index differs";
    EXPECT_EQ(hash.findOrAdd(tuple(5, 2, 1, 0)), 3) << "colour index differs";
    EXPECT_EQ(hash.findOrAdd(tuple(5, 2, 0, 1)), 2);
    EXPECT_EQ(hash.findOrAdd(tuple(5, 2, 0, 0)), 1);
    EXPECT_EQ(hash.findOrAdd(tuple(0, 0, 0, 0)), 4) << "only tuples added through the hash are found";
    EXPECT_EQ(hash.getEntryCount(), 4);
    ASSERT_EQ(tuples.getCount(), 5);
    EXPECT_TRUE(sameTuple(tuples[2], tuple(5, 2, 0, 1)));
    EXPECT_TRUE(sameTuple(tuples[3], tuple(5, 2, 1, 0)));
}

TEST(GVertexTupleHash, RefusesCoordinatesOutsideItsCountAndWorksOnlyWhileBound)
{
    Array<ShellVertexIndexRecord> tuples;
    GVertexTupleHash hash;
    EXPECT_EQ(hash.findOrAdd(tuple(0, 0, 0, 0)), -1) << "not bound";
    hash.init(tuples, 3);
    for (int32_t coordinate : {-1, 3, INT32_MAX})
        EXPECT_EQ(hash.findOrAdd(tuple(coordinate, 0, 0, 0)), -1) << coordinate;
    EXPECT_EQ(tuples.getCount(), 0);
    EXPECT_EQ(hash.findOrAdd(tuple(2, 0, 0, 0)), 0);
    hash.clear();
    EXPECT_EQ(hash.getCoordinateCount(), 0);
    EXPECT_EQ(hash.findOrAdd(tuple(2, 0, 0, 0)), -1);
    // A new build starts empty: the tuple of the earlier build is added again.
    hash.init(tuples, 3);
    EXPECT_EQ(hash.findOrAdd(tuple(2, 0, 0, 0)), 1);
}

TEST(GVertexTupleHash, AgreesWithAnOrderedMapOnManyCorners)
{
    Array<ShellVertexIndexRecord> tuples;
    GVertexTupleHash hash;
    hash.init(tuples, 40);
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, int32_t> expected;
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> coordinate(0, 39);
    std::uniform_int_distribution<int32_t> other(0, 3);
    for (int i = 0; i < 5000; ++i) {
        const ShellVertexIndexRecord corner = tuple(coordinate(random), other(random), other(random), other(random));
        const auto key = std::make_tuple(corner.vertex, corner.normal, corner.color, corner.texCoord);
        const auto [place, added] = expected.emplace(key, static_cast<int32_t>(expected.size()));
        ASSERT_EQ(hash.findOrAdd(corner), place->second) << i;
        ASSERT_TRUE(sameTuple(tuples[place->second], corner));
    }
    EXPECT_EQ(tuples.getCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(hash.getEntryCount(), tuples.getCount());
}

struct CreaseResult {
    int32_t result;
    std::vector<Point3<float>> faceNormals;
    std::vector<int32_t> groups;
};

CreaseResult crease(const std::vector<int32_t>& list, const std::vector<Point3<float>>& positions, float angle,
                    bool ccw = true)
{
    PointArray faceNormals;
    Array<int32_t> groups;
    CreaseResult out;
    out.result = computeCreaseNormalGroups(list.data(), static_cast<int32_t>(list.size()),
                                           static_cast<int32_t>(positions.size()), positions.data(), angle, ccw,
                                           faceNormals, groups);
    out.faceNormals = toVector(faceNormals);
    out.groups = toVector(groups);
    return out;
}

void expectNear(const Point3<float>& actual, const Point3<float>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

const std::vector<Point3<float>> kSquare{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

TEST(ComputeCreaseNormalGroups, CoplanarFacesShareTheirCommonCornersAtAnyAngle)
{
    for (float angle : {0.5f, 0.0f}) {
        const CreaseResult r = crease({0, 1, 2, -1, 2, 1, 3, -1}, kSquare, angle);
        EXPECT_EQ(r.result, 1) << angle;
        ASSERT_EQ(r.faceNormals.size(), 2u);
        expectNear(r.faceNormals[0], {0, 0, 1});
        expectNear(r.faceNormals[1], {0, 0, 1});
        EXPECT_EQ(r.groups, (std::vector<int32_t>{0, 1, 2, -1, 2, 1, 3, -1})) << angle;
    }
}

TEST(ComputeCreaseNormalGroups, FacesAtARightAngleKeepTheirOwnGroups)
{
    // Two faces of a cube meeting along the edge from (0, 0, 0) to (0, 1, 0).
    const std::vector<Point3<float>> cube{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
    const CreaseResult r = crease({0, 3, 2, 1, -1, 0, 4, 5, 3, -1}, cube, 0.5f);
    EXPECT_EQ(r.result, -1);
    ASSERT_EQ(r.faceNormals.size(), 2u);
    expectNear(r.faceNormals[0], {0, 0, -1});
    expectNear(r.faceNormals[1], {-1, 0, 0});
    // Groups are handed out in coordinate order: coordinate 0 meets face 1 first in its chain.
    EXPECT_EQ(r.groups, (std::vector<int32_t>{1, 1, 1, 1, -1, 0, 0, 0, 0, -1}));
}

TEST(ComputeCreaseNormalGroups, FaceShapes)
{
    struct Case {
        const char* name;
        std::vector<int32_t> list;
        int32_t faces;
        std::vector<int32_t> groups;
    };
    const Case cases[] = {
        {"no final end", {0, 1, 2}, 1, {0, 0, 0}},
        {"closing repeat dropped", {0, 1, 2, 0, -1}, 1, {0, 0, 0, -1, -1}},
        {"empty faces count", {-1, 0, 1, 2, -1, -1}, 3, {-1, 0, 0, 0, -1, -1}},
        {"coordinate outside the count", {0, 1, 9, 2, -1}, 1, {0, 0, -1, 0, -1}},
        {"empty list", {}, 0, {}},
    };
    for (const Case& c : cases) {
        const CreaseResult r = crease(c.list, kSquare, 0.5f);
        EXPECT_EQ(r.result, -1) << c.name;
        EXPECT_EQ(static_cast<int32_t>(r.faceNormals.size()), c.faces) << c.name;
        EXPECT_EQ(r.groups, c.groups) << c.name;
        for (const Point3<float>& normal : r.faceNormals)
            expectNear(normal, {0, 0, 1});
    }
}

TEST(ComputeCreaseNormalGroups, ShortFacesGetPlusZAndClockwiseFacesAreTurned)
{
    const CreaseResult r = crease({0, 1, -1, 0, 1, 2, -1, 1, 1, -1}, kSquare, 0.5f, false);
    ASSERT_EQ(r.faceNormals.size(), 3u);
    expectNear(r.faceNormals[0], {0, 0, 1});
    expectNear(r.faceNormals[1], {0, 0, -1});
    expectNear(r.faceNormals[2], {0, 0, 1});  // the closing repeat leaves one corner
}

TEST(ComputeCreaseNormalGroups, NoCoordinatesLeaveEveryCornerWithoutAGroup)
{
    PointArray faceNormals;
    Array<int32_t> groups;
    const std::vector<int32_t> list{0, 1, 2, -1};
    EXPECT_EQ(computeCreaseNormalGroups(list.data(), 4, 0, nullptr, 0.5f, true, faceNormals, groups), -1);
    EXPECT_EQ(toVector(groups), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_EQ(faceNormals.getCount(), 1);
}

// A session that ends stops the grouping of a long list: nothing is assigned.
TEST(ComputeCreaseNormalGroups, TheStopRequestEndsALongList)
{
    std::vector<int32_t> list;
    for (int32_t face = 0; face < 10000; ++face)
        list.insert(list.end(), {0, 1, 2, -1});
    const std::vector<Point3<float>> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping);
        std::atomic<bool> stop{stopping};
        PointArray faceNormals;
        Array<int32_t> groups;
        EXPECT_EQ(computeCreaseNormalGroups(list.data(), static_cast<int32_t>(list.size()), 3, points.data(), 0.5f,
                                            true, faceNormals, groups, &stop),
                  stopping ? 0 : 1);
        EXPECT_EQ(groups.isEmpty(), stopping);
    }
}

TEST(ComputeCreaseNormalGroups, AFlatFaceIsSmoothedOnlyFromARightAngleOn)
{
    // Face 1 is collinear, so its normal is zero and every dot product with it is 0.
    const std::vector<Point3<float>> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}};
    const std::vector<int32_t> list{0, 1, 2, -1, 0, 1, 3, -1};
    const CreaseResult sharp = crease(list, points, 1.5f);
    expectNear(sharp.faceNormals[1], {0, 0, 0});
    EXPECT_EQ(sharp.result, -1);
    const CreaseResult right = crease(list, points, static_cast<float>(std::numbers::pi / 2));
    EXPECT_EQ(right.result, 1);
    EXPECT_EQ(right.groups[0], right.groups[4]);
    EXPECT_EQ(right.groups[1], right.groups[5]);
}

TEST(ComputeCreaseNormalGroups, AnglesPastPiSmoothAsPiAndNegativeOnesAsZero)
{
    // Two faces of a cube at a right angle: smoothed from pi / 2 on, however far past pi (the cosine of an
    // angle past pi would wrap round to a small angle), and never by a negative angle.
    const std::vector<Point3<float>> cube{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
    const std::vector<int32_t> list{0, 3, 2, 1, -1, 0, 4, 5, 3, -1};
    struct Case {
        float angle;
        int32_t result;
    };
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    for (const Case c : {Case{3.0f, 1}, Case{std::numbers::pi_v<float>, 1}, Case{6.27f, 1}, Case{twoPi + 1.0f, 1},
                         Case{-3.0f, -1}, Case{-0.5f, -1}, Case{std::nanf(""), -1}}) {
        EXPECT_EQ(crease(list, cube, c.angle).result, c.result) << c.angle;
    }
}

TEST(ComputeCreaseNormalGroups, SmoothingPassesAlongAChainOfFacesAtOneCorner)
{
    // Three triangles around coordinate 0 tilted 0, 30 and 60 degrees about the x axis: neighbours are within
    // 0.6 radians of each other, the outer two are not, yet all three end in one group at coordinate 0.
    auto tilted = [](float degrees) {
        const float a = static_cast<float>(degrees * std::numbers::pi / 180.0);
        return Point3<float>{0.0f, std::cos(a), std::sin(a)};
    };
    const std::vector<Point3<float>> points{{0, 0, 0}, {1, 0, 0}, tilted(0), tilted(30), tilted(60)};
    const CreaseResult r = crease({0, 1, 2, -1, 0, 1, 3, -1, 0, 1, 4, -1}, points, 0.6f);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.groups[0], r.groups[4]);
    EXPECT_EQ(r.groups[0], r.groups[8]);
    EXPECT_NE(r.groups[2], r.groups[6]) << "the faces' own corners stay apart";
    EXPECT_NE(r.groups[6], r.groups[10]);
}

TEST(ComputeCreaseNormalGroups, TheCentreOfALargeFlatFanIsOneGroup)
{
    // More faces at the centre than one corner is compared with.
    constexpr int32_t kSegments = 8 * kCreaseMaxPartners;
    std::vector<Point3<float>> points{{0, 0, 0}};
    for (int32_t i = 0; i < kSegments; ++i) {
        const float a = static_cast<float>(2 * std::numbers::pi * i / kSegments);
        points.push_back({std::cos(a), std::sin(a), 0.0f});
    }
    std::vector<int32_t> list;
    for (int32_t i = 0; i < kSegments; ++i)
        list.insert(list.end(), {0, 1 + i, 1 + (i + 1) % kSegments, -1});
    const CreaseResult r = crease(list, points, 0.5f);
    EXPECT_EQ(r.result, 1);
    for (int32_t i = 1; i < kSegments; ++i)
        ASSERT_EQ(r.groups[4 * i], r.groups[0]) << i;
}

TEST(ComputeNewellNormal, UnitNormalTowardsTheSideThatSeesTheCornersCounterClockwise)
{
    const std::vector<Point3<float>> points{{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    const std::vector<int32_t> ccwSeenFromMinusY{0, 1, 2, 3};
    Point3<float> normal{};
    EXPECT_EQ(computeNewellNormal(4, ccwSeenFromMinusY.data(), points.data(), normal), 1);
    expectNear(normal, {0, -1, 0});
    const std::vector<int32_t> collinear{0, 1, 1};
    computeNewellNormal(3, collinear.data(), points.data(), normal);
    expectNear(normal, {0, 0, 0});
}

}  // namespace
