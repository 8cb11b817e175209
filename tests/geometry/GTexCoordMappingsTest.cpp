#include "geometry/GTexCoordMappings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

BBox box(Point3<float> minimum, Point3<float> maximum)
{
    BBox b;
    b.minimum = minimum;
    b.maximum = maximum;
    return b;
}

PointArray points(const std::vector<Point3<float>>& list)
{
    PointArray array;
    for (const Point3<float>& p : list)
        array.append(p);
    return array;
}

void expectPoint(const Point3<float>& actual, const Point3<float>& expected, const char* what = "")
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}

TEST(ComputeDefaultTexCoords, SRunsAlongTheLongestSideAndBothAreScaledByIt)
{
    PointArray out;
    computeDefaultTexCoords(box({0, 0, 0}, {2, 1, 3}), points({{1, 0.5f, 1.5f}, {2, 1, 3}}), out);
    ASSERT_EQ(out.getCount(), 2);
    expectPoint(out[0], {0.5f, 1.0f / 3.0f, 0});
    expectPoint(out[1], {1, 2.0f / 3.0f, 0});
}

TEST(ComputeDefaultTexCoords, AxisChoiceAndTies)
{
    struct Case {
        Point3<float> maximum;
        Point3<float> expected;  // of the point (0.1, 0.2, 0.3) from a box at the origin
    };
    const Case cases[] = {
        {{1, 1, 1}, {0.1f, 0.2f, 0}},        // a cube: s = x, t = y
        {{1, 2, 1}, {0.1f, 0.05f, 0}},       // s = y, t = x on the tie with z
        {{1, 1, 2}, {0.15f, 0.05f, 0}},      // s = z, t = x on the tie with y
        {{3, 1, 2}, {0.1f / 3, 0.1f, 0}},    // s = x, t = z
        {{0, 0, 0}, {0, 0, 0}},              // no extent: scale 1 and the point at the minimum maps to 0
    };
    for (const Case& c : cases) {
        PointArray out;
        const Point3<float> p = c.maximum.x == 0 ? Point3<float>{0, 0, 0} : Point3<float>{0.1f, 0.2f, 0.3f};
        computeDefaultTexCoords(box({0, 0, 0}, c.maximum), points({p}), out);
        ASSERT_EQ(out.getCount(), 1);
        EXPECT_NEAR(out[0].x, c.expected.x, 1e-6f) << c.maximum.x << c.maximum.y << c.maximum.z;
        EXPECT_NEAR(out[0].y, c.expected.y, 1e-6f) << c.maximum.x << c.maximum.y << c.maximum.z;
        EXPECT_EQ(out[0].z, 0.0f);
    }
}

TEST(ComputeDefaultTexCoords, ALongerOutputKeepsItsFurtherEntries)
{
    PointArray out = points({{7, 7, 7}, {8, 8, 8}, {9, 9, 9}});
    computeDefaultTexCoords(box({0, 0, 0}, {1, 1, 1}), points({{1, 1, 1}}), out);
    ASSERT_EQ(out.getCount(), 3);
    expectPoint(out[0], {1, 1, 0});
    expectPoint(out[2], {9, 9, 9});
}

TEST(ComputeDefaultTexCoordsIndexed, WritesEachTuplesPositionAtItsTextureIndex)
{
    Array<ShellVertexIndexRecord> tuples;
    tuples.append({1, 0, 0, 2});
    tuples.append({0, 0, 0, 0});
    tuples.append({5, 0, 0, 1});   // position outside: skipped
    tuples.append({0, 0, 0, 3});   // texture index outside: skipped
    PointArray out = points({{7, 7, 7}, {7, 7, 7}, {7, 7, 7}});
    computeDefaultTexCoordsIndexed(box({0, 0, 0}, {2, 2, 2}), tuples, points({{0, 0, 0}, {2, 1, 0}}), out);
    ASSERT_EQ(out.getCount(), 3) << "never resized";
    expectPoint(out[0], {0, 0, 0});
    expectPoint(out[1], {7, 7, 7});
    expectPoint(out[2], {1, 0.5f, 0});

    PointArray empty;
    computeDefaultTexCoordsIndexed(box({0, 0, 0}, {2, 2, 2}), tuples, points({{0, 0, 0}, {2, 1, 0}}), empty);
    EXPECT_EQ(empty.getCount(), 0);
}

TEST(ComputeBoxMappingTexCoords, TheDominantNormalAxisPicksTheBoxFace)
{
    const BBox b = box({0, 0, 0}, {2, 4, 8});
    const Point3<float> p{1, 1, 6};  // at (0.5, 0.25, 0.75) in the box
    const Point3<float> fromX{0.25f, 0.75f, 0.5f};
    const Point3<float> fromY{0.5f, 0.75f, 0.25f};
    const Point3<float> fromZ{0.5f, 0.25f, 0.75f};
    struct Case {
        Point3<float> normal;
        Point3<float> expected;
    };
    const Case cases[] = {
        {{-1, 0, 0}, fromX},
        {{0, 1, 0}, fromY},
        {{0, 0, -1}, fromZ},
        {{1, 1, 0}, fromX},  // ties go to x, then y
        {{0, 1, 1}, fromY},
        {{1, 1, 1}, fromX},
        {{0.1f, -0.2f, 0.3f}, fromZ},
    };
    PointArray pts;
    PointArray normals;
    for (const Case& c : cases) {
        pts.append(p);
        normals.append(c.normal);
    }
    PointArray out(static_cast<int32_t>(std::size(cases)));
    computeBoxMappingTexCoords(b, pts, normals, out);
    for (int32_t i = 0; i < out.getCount(); ++i)
        expectPoint(out[i], cases[i].expected, std::to_string(i).c_str());
}

TEST(ComputeBoxMappingTexCoords, AFlatAxisMapsToZero)
{
    // A box flat along y, as a plane in y = 3 gives.
    PointArray out(1);
    computeBoxMappingTexCoords(box({0, 3, 0}, {4, 3, 2}), points({{1, 3, 1}}), points({{0, 1, 0}}), out);
    expectPoint(out[0], {0.25f, 0.5f, 0});
}

TEST(ComputeBoxMappingTexCoordsIndexed, WritesAtTheTuplesNormalIndex)
{
    Array<ShellVertexIndexRecord> tuples;
    tuples.append({0, 1, 0, 0});
    tuples.append({1, 0, 0, 0});
    tuples.append({1, 2, 0, 0});  // normal outside: skipped
    PointArray out = points({{7, 7, 7}, {7, 7, 7}, {7, 7, 7}});
    computeBoxMappingTexCoordsIndexed(box({0, 0, 0}, {2, 2, 0}), tuples, points({{0, 2, 0}, {1, 0, 0}}),
                                      points({{0, 0, 1}, {1, 0, 0}}), out);
    expectPoint(out[1], {1, 0, 0});    // position 0 seen from x: (y, z, x)
    expectPoint(out[0], {0.5f, 0, 0});  // position 1 seen from z: (x, y, z), z flat
    expectPoint(out[2], {7, 7, 7});
}

}  // namespace
