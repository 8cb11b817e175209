#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/GNurbsShell.h"
#include "geometry/GTexCoordGen.h"
#include "geometry/GTrimmedNurbsShell.h"
#include "geometry/GUniformKnotVector.h"
#include "vrml/GvNode.h"

namespace {

// A 4 x 4 patch over (i, j) with a bump in the middle rows; u varies fastest in the list.
std::vector<float> patchPoints(int32_t uCount, int32_t vCount)
{
    std::vector<float> points;
    for (int32_t j = 0; j < vCount; ++j) {
        for (int32_t i = 0; i < uCount; ++i) {
            const bool inner = i > 0 && i < uCount - 1 && j > 0 && j < vCount - 1;
            points.insert(points.end(), {float(i), float(j), inner ? 2.0f : 0.0f});
        }
    }
    return points;
}

struct Patch {
    GvNodeHandle held{new GNurbsShell};
    GNurbsShell& shell = static_cast<GNurbsShell&>(*held);
};

TEST(GNurbsShell, UniformKnotVectors)
{
    struct Case {
        int32_t n;
        int32_t p;
        std::vector<float> knots;
    };
    const Case cases[] = {{3, 2, {0, 0, 0, 0.5f, 1, 1, 1}}, {1, 1, {0, 0, 1, 1}}, {2, 0, {0, 1.0f / 3, 2.0f / 3, 1}}};
    for (const Case& c : cases) {
        std::vector<float> out(c.knots.size(), -1.0f);
        uniformKnotVector(c.n, c.p, out.data());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.knots[i]) << c.n << " " << c.p << " at " << i;
    }
}

TEST(GNurbsShell, TessellationRequestsSetStepsOfTheForm4kMinus1)
{
    struct Case {
        int32_t request;
        int32_t steps;
        int32_t maxSteps;
    };
    // 0 is twice the points, -4 four steps per point.
    const Case cases[] = {{0, 11, 159}, {-4, 19, 159}, {100, 103, 159}, {2, 3, 159}, {1023, 1023, 1023}};
    const std::vector<float> points = patchPoints(4, 4);
    for (const Case& c : cases) {
        Patch patch;
        ASSERT_TRUE(patch.shell.setup(4, 4, 3, 3, points.data(), 0, nullptr, nullptr, nullptr, c.request, c.request));
        EXPECT_EQ(patch.shell.uSteps, c.steps) << c.request;
        EXPECT_EQ(patch.shell.vSteps, c.steps) << c.request;
        EXPECT_EQ(patch.shell.uMaxSteps, c.maxSteps) << c.request;
        EXPECT_FLOAT_EQ(patch.shell.baseTriangles, 2.0f * c.steps * c.steps) << c.request;
    }
}

TEST(GNurbsShell, TriangleTargetScalesTheStepsOnceAndTheGridStaysAddressable)
{
    const std::vector<float> points = patchPoints(4, 4);
    Patch patch;
    patch.shell.setup(4, 4, 3, 3, points.data(), 0, nullptr, nullptr, nullptr, 100, 100);
    // Half the triangles halve the steps (not their square root), and later frames keep them.
    patch.shell.targetTriangles = patch.shell.baseTriangles * 0.5f;
    EXPECT_EQ(patch.shell.adjustTessellation(2), 1);
    EXPECT_EQ(patch.shell.uSteps, 51);
    EXPECT_EQ(patch.shell.adjustTessellation(2), 0);
    EXPECT_EQ(patch.shell.uSteps, 51);

    Patch big;
    big.shell.setup(4, 4, 3, 3, points.data(), 0, nullptr, nullptr, nullptr, 1023, 1023);
    EXPECT_EQ(big.shell.adjustTessellation(2), 1);
    const int32_t u = big.shell.uSteps;
    const int32_t v = big.shell.vSteps;
    EXPECT_LE((u + 1) * (v + 1), GNurbsShell::kMaxGridItems);
    EXPECT_LE(2 * u * v, GNurbsShell::kMaxGridItems);
    EXPECT_EQ((u + 1) % 4, 0);
}

TEST(GNurbsShell, EvaluatedGridInterpolatesTheCornersAndBothEvaluatorsAgree)
{
    const std::vector<float> points = patchPoints(4, 4);
    Patch scalar;
    Patch lanes;
    scalar.shell.setup(4, 4, 3, 3, points.data(), 0, nullptr, nullptr, nullptr, 0, 0);
    lanes.shell.setup(4, 4, 3, 3, points.data(), 0, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_EQ(scalar.shell.evaluateWith(false), 1);
    ASSERT_EQ(lanes.shell.evaluateWith(true), 1);
    const int32_t count = 12 * 12;
    ASSERT_EQ(scalar.shell.vertices.getCount(), count);
    ASSERT_EQ(lanes.shell.vertices.getCount(), count);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(scalar.shell.vertices[i].equals(lanes.shell.vertices[i])) << i;
        EXPECT_TRUE(scalar.shell.normals[i].equals(lanes.shell.normals[i])) << i;
        EXPECT_TRUE(scalar.shell.texCoords[0][i].equals(lanes.shell.texCoords[0][i])) << i;
    }
    // Clamped knots: the grid's corners are the patch's corners; u runs along x.
    EXPECT_TRUE(scalar.shell.vertices[0].equals({0, 0, 0}));
    EXPECT_NEAR(scalar.shell.vertices[count - 1].x, 3.0f, 1e-5f);
    EXPECT_NEAR(scalar.shell.vertices[count - 1].y, 3.0f, 1e-5f);
    EXPECT_NEAR(scalar.shell.vertices[11 * 12].x, 3.0f, 1e-5f);
    EXPECT_NEAR(scalar.shell.vertices[11 * 12].y, 0.0f, 1e-5f);
    // The bump lifts the middle; the corner's normal is the plane's (+z for u along x, v along y).
    EXPECT_GT(scalar.shell.vertices[6 * 12 + 6].z, 1.0f);
    EXPECT_NEAR(scalar.shell.normals[0].z, 1.0f, 1e-5f);
    EXPECT_EQ(scalar.shell.getFaceCount(), 2 * 11 * 11);
    EXPECT_NEAR(scalar.shell.texCoords[0][count - 1].x, 1.0f, 1e-5f);
    EXPECT_NEAR(scalar.shell.texCoords[0][count - 1].y, 1.0f, 1e-5f);

    // Equal weights give the non-rational surface.
    Patch weighted;
    const float two = 2.0f;
    weighted.shell.setup(4, 4, 3, 3, points.data(), 1, &two, nullptr, nullptr, 0, 0);
    ASSERT_EQ(weighted.shell.evaluate(), 1);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_NEAR(weighted.shell.vertices[i].z, scalar.shell.vertices[i].z, 1e-5f) << i;
        EXPECT_NEAR(weighted.shell.vertices[i].x, scalar.shell.vertices[i].x, 1e-5f) << i;
    }
}

// A generator that leaves its set as the shell holds it.
struct KeepingGenerator : GTexCoordGen {
    int32_t generate(GGeometryTraversal&, GShell&, int32_t) override { return 0; }
    void restore(GGeometryTraversal&, int32_t) override {}
};

TEST(GNurbsShell, AGeneratedSetZeroIsFilledAgainByTheNextEvaluation)
{
    const std::vector<float> points = patchPoints(4, 4);
    Patch patch;
    patch.shell.setup(4, 4, 3, 3, points.data(), 0, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_EQ(patch.shell.evaluate(), 1);
    // Attaching a generator empties set 0; the same steps evaluated again must not write past it.
    KeepingGenerator generator;
    patch.shell.texCoords[0].clear();
    patch.shell.texCoordGenerators[0] = &generator;
    patch.shell.setTexCoordGenerated(0);
    patch.shell.evaluated = false;
    ASSERT_EQ(patch.shell.evaluate(), 1);
    ASSERT_EQ(patch.shell.texCoords[0].getCount(), patch.shell.vertices.getCount());
    EXPECT_NEAR(patch.shell.texCoords[0][patch.shell.vertices.getCount() - 1].x, 1.0f, 1e-5f);
    EXPECT_EQ(patch.shell.texCoordGenerators[0], &generator);
}

TEST(GNurbsShell, PatchesThatCannotBeEvaluatedStayEmpty)
{
    const std::vector<float> points = patchPoints(4, 4);
    const std::vector<float> equal(7, 0.0f);
    const std::vector<float> large{0, 0, 0, 1000, 1000, 1000, 1000};
    struct Case {
        const char* what;
        int32_t uCount;
        int32_t order;
        const float* knots;
        int32_t evaluated;
    };
    const Case cases[] = {{"2 x 2 of order 3", 2, 3, nullptr, 0},
                          {"all knots equal", 4, 3, equal.data(), 0},
                          {"knots up to 1000", 4, 3, large.data(), 1},
                          {"order 17", 4, 17, nullptr, 0}};
    for (const Case& c : cases) {
        Patch patch;
        patch.shell.setup(c.uCount, c.uCount, c.order, c.order, points.data(), 0, nullptr, c.knots, c.knots, 0, 0);
        EXPECT_EQ(patch.shell.evaluate(), c.evaluated) << c.what;
        for (int32_t i = 0; i < patch.shell.vertices.getCount(); ++i)
            ASSERT_TRUE(std::isfinite(patch.shell.vertices[i].x)) << c.what;
    }
}

TEST(GNurbsShell, PickAfterRaisedStepsEvaluatesAtTheBase)
{
    const std::vector<float> points = patchPoints(4, 4);
    Patch patch;
    patch.shell.setup(4, 4, 3, 3, points.data(), 0, nullptr, nullptr, nullptr, 0, 0);
    patch.shell.setSteps(40, 40);
    EXPECT_EQ(patch.shell.uSteps, 43);
    patch.shell.prepareForPick();
    EXPECT_EQ(patch.shell.uSteps, 11);
    EXPECT_TRUE(patch.shell.evaluated);
    EXPECT_EQ(patch.shell.vertices.getCount(), 12 * 12);

    // Moving a control point re-evaluates and moves the box with it.
    std::vector<float> moved = points;
    moved[2] = 5.0f;
    patch.shell.setControlPoints(16, moved.data());
    EXPECT_FALSE(patch.shell.evaluated);
    EXPECT_FLOAT_EQ(patch.shell.boundingBox().maximum.z, 5.0f);
    // A list short of the points is not read.
    patch.shell.setControlPoints(3, moved.data());
    EXPECT_FLOAT_EQ(patch.shell.boundingBox().maximum.z, 5.0f);
}

TEST(GTrimmedNurbsShell, KeepsTheTrianglesInsideTheContours)
{
    const std::vector<float> points = patchPoints(4, 4);
    GvNodeHandle surfaceHeld(new GNurbsShell);
    auto& surface = static_cast<GNurbsShell&>(*surfaceHeld);
    surface.setup(4, 4, 3, 3, points.data(), 0, nullptr, nullptr, nullptr, 0, 0);
    GvNodeHandle held(new GTrimmedNurbsShell);
    auto& trimmed = static_cast<GTrimmedNurbsShell&>(*held);
    EXPECT_FALSE(trimmed.setSource(nullptr));
    EXPECT_FALSE(trimmed.rebuild());
    ASSERT_TRUE(trimmed.setSource(&surface));
    ASSERT_TRUE(trimmed.rebuild());
    EXPECT_EQ(trimmed.getFaceCount(), 2 * 11 * 11);
    // The left half of the parameter square, and a hole in it (even-odd).
    trimmed.setContours({{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}});
    ASSERT_TRUE(trimmed.rebuild());
    const int32_t half = trimmed.getFaceCount();
    EXPECT_GT(half, 2 * 11 * 5);
    EXPECT_LT(half, 2 * 11 * 6);
    trimmed.setContours({{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}},
                         {{0.1f, 0.1f}, {0.4f, 0.1f}, {0.4f, 0.9f}, {0.1f, 0.9f}}});
    ASSERT_TRUE(trimmed.rebuild());
    // The hole takes about half of the left half's area.
    EXPECT_GT(trimmed.getFaceCount(), half * 2 / 5);
    EXPECT_LT(trimmed.getFaceCount(), half * 3 / 5);
    EXPECT_TRUE(trimmed.boundingBox().maximum.z > 1.0f);
}

}  // namespace
