#include "geometry/GFaceLists.h"

#include <gtest/gtest.h>

#include <vector>

#include "ShellTestSupport.h"

namespace {

using shelltest::toVector;

std::vector<int32_t> pairsOf(const std::vector<int32_t>& list, bool closing)
{
    Array<int32_t> out;
    const int32_t written = facesToEdgePairs(list.data(), static_cast<int32_t>(list.size()), closing, out);
    EXPECT_EQ(written, out.getCount());
    return toVector(out);
}

TEST(GFaceLists, NewellNormalOfTrianglesAndDegenerateFaces)
{
    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
    const int32_t ccw[] = {0, 1, 2};
    const int32_t cw[] = {0, 2, 1};
    const int32_t collinear[] = {0, 3, 0};
    const int32_t two[] = {0, 1};

    const Point3<float> up = computeFaceNormal(3, ccw, points);
    EXPECT_FLOAT_EQ(up.z, 1.0f);
    EXPECT_FLOAT_EQ(computeFaceNormal(3, cw, points).z, -1.0f);
    const Point3<float> none = computeFaceNormal(3, collinear, points);
    EXPECT_EQ(none.lengthSquared(), 0.0f);
    const Point3<float> fallback = computeFaceNormal(2, two, points);
    EXPECT_TRUE(fallback.equals({0, 0, 1}));
}

TEST(GFaceLists, FacePlaneOffsetAndProjectionAxes)
{
    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2},
                                    {3, 0, 0}, {3, 1, 0}, {3, 0, 1}, {0, 5, 0}, {0, 5, 1}, {1, 5, 0}};
    struct Case {
        int32_t indexes[3];
        float d;
        uint32_t axes;
    };
    const Case cases[] = {
        {{0, 1, 2}, 0.0f, 0u | (1u << 2)},   // normal +z: project on x, y
        {{3, 4, 5}, -2.0f, 0u | (1u << 2)},  // z = 2
        {{6, 7, 8}, -3.0f, 1u | (2u << 2)},  // normal +x at x = 3: project on y, z
        {{9, 10, 11}, -5.0f, 0u | (2u << 2)},  // normal +y at y = 5: project on x, z
    };
    for (const Case& c : cases) {
        Point3<float> normal{};
        FacePlaneRecord plane{};
        EXPECT_EQ(computeFacePlane(3, c.indexes, points, normal, plane), 1);
        EXPECT_NEAR(plane.d, c.d, 1e-6f) << c.indexes[0];
        EXPECT_EQ(plane.axes, c.axes) << c.indexes[0];
    }
    Point3<float> normal{};
    FacePlaneRecord plane{7.0f, 0};
    EXPECT_EQ(computeFacePlane(2, cases[0].indexes, points, normal, plane), 0);
    EXPECT_TRUE(normal.equals({0, 0, 1}));
    EXPECT_EQ(plane.d, 0.0f);
}

TEST(GFaceLists, EdgePairsSkipHolesAndCloseOnlyWhenAsked)
{
    // A quad with a hole, a closed triangle (last index repeats the first) and a two-index segment.
    const std::vector<int32_t> list = {4, 0, 1, 2, 3, -3, 4, 5, 6, 4, 7, 8, 9, 7, 2, 10, 11};
    EXPECT_EQ(pairsOf(list, true),
              (std::vector<int32_t>{0, 1, 1, 2, 2, 3, 3, 0, 7, 8, 8, 9, 9, 7, 10, 11, 11, 10}));
    EXPECT_EQ(pairsOf(list, false), (std::vector<int32_t>{0, 1, 1, 2, 2, 3, 7, 8, 8, 9, 9, 7, 10, 11}));
}

TEST(GFaceLists, WalksStopAtACountThatRunsPastTheEnd)
{
    const std::vector<int32_t> truncated = {3, 0, 1, 2, 4, 0, 1};
    const auto length = static_cast<int32_t>(truncated.size());
    EXPECT_EQ(countFaces(truncated.data(), length), 1);
    EXPECT_EQ(countFanTriangles(truncated.data(), length), 1);
    EXPECT_EQ(pairsOf(truncated, true), (std::vector<int32_t>{0, 1, 1, 2, 2, 0}));
    const std::vector<int32_t> huge = {INT32_MIN, 0, 3, 0, 1, 2};
    EXPECT_EQ(countFaces(huge.data(), static_cast<int32_t>(huge.size())), 0);
}

TEST(GFaceLists, CountsAndFaceBuilders)
{
    const std::vector<int32_t> list = {4, 0, 1, 2, 3, -3, 4, 5, 6, 2, 0, 1, 1, 5};
    const auto length = static_cast<int32_t>(list.size());
    EXPECT_EQ(countFaces(list.data(), length), 3);
    EXPECT_EQ(countFanTriangles(list.data(), length), 3);

    Array<int32_t> built;
    appendTriangleFace(built, 5, 6, 7);
    appendQuadFace(built, 1, 2, 3, 4);
    EXPECT_EQ(toVector(built), (std::vector<int32_t>{3, 5, 6, 7, 4, 1, 2, 3, 4}));
    makeSingleFace(built, 4);
    EXPECT_EQ(toVector(built), (std::vector<int32_t>{4, 0, 1, 2, 3}));
}

TEST(GFaceLists, LerpNormalisesTheNormal)
{
    ShellVertexRecord a{};
    ShellVertexRecord b{};
    a.position = {0, 0, 0};
    b.position = {2, 4, 6};
    a.normal = {1, 0, 0};
    b.normal = {0, 1, 0};
    a.color = {1, 0, 0};
    b.color = {0, 0, 1};
    a.texCoords[1] = {0, 1, 0};
    b.texCoords[1] = {1, 0, 0};
    ShellVertexRecord out{};
    lerpVertexRecord(a, b, 0.5f, 0.5f, out);
    EXPECT_TRUE(out.position.equals({1, 2, 3}));
    EXPECT_NEAR(out.normal.x, 0.70710678f, 1e-6f);
    EXPECT_NEAR(out.normal.y, 0.70710678f, 1e-6f);
    EXPECT_TRUE(out.color.equals({0.5f, 0, 0.5f}));
    EXPECT_TRUE(out.texCoords[1].equals({0.5f, 0.5f, 0}));
}

}  // namespace
