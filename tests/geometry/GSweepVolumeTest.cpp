#include "geometry/GSweepVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ShellTestSupport.h"

namespace {

using shelltest::HeldShell;
using Triangle = GSweepVolume::Triangle;

void expectPoint(const Point3<float>& p, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(p.x, x, 1e-6f) << what;
    EXPECT_NEAR(p.y, y, 1e-6f) << what;
    EXPECT_NEAR(p.z, z, 1e-6f) << what;
}

// A cap triangle at the top (template 0, 6, 7) and one at the bottom (25, 7, 6) that share the equator
// points 6 and 7, one middle edge, one top sweep edge and a turn point; plus entries that name no vertex
// (template 99, a middle edge through the top point), which must leave no triangle behind.
GSweepVolume smallVolume()
{
    GSweepVolume volume;
    volume.topA = volume.topB = {{0, 6, 7}};
    volume.bottomA = volume.bottomB = {{25, 7, 6}};
    volume.topB.push_back({0, 6, 99});
    volume.middleEdges = {{6, 7}, {0, 6}};
    volume.topSweepEdges = {{0, 6}};
    volume.turnPoint1 = 6;
    return volume;
}

TEST(GSweepVolume, CapsSpanFromTheEyeDownToTheStepHeight)
{
    struct Case {
        float radius;
        float top;
        float bottom;
        float scale;
    };
    // Span 0.85: two caps of 0.335 for r = 0.25, one ellipsoid for r = 0.5.
    const Case cases[] = {{0.25f, -0.335f, -0.515f, 0.335f}, {0.5f, -0.425f, -0.425f, 0.425f}};
    for (const Case& c : cases) {
        GSweepVolume volume;
        volume.radius = c.radius;
        volume.topB = {{0, 1, 2}};
        volume.bottomB = {{25, 26, 27}};
        const GSweepVolume::CapLayout layout = volume.capLayout();
        EXPECT_NEAR(layout.top, c.top, 1e-6f) << c.radius;
        EXPECT_NEAR(layout.bottom, c.bottom, 1e-6f) << c.radius;
        EXPECT_NEAR(layout.scale, c.scale, 1e-6f) << c.radius;
        volume.generate();
        const auto& local = volume.localVertices();
        EXPECT_NEAR(local[static_cast<size_t>(volume.topMapB()[0])].y, 0.0f, 1e-6f) << c.radius;
        EXPECT_NEAR(local[static_cast<size_t>(volume.bottomMapB()[25])].y, -0.85f, 1e-6f) << c.radius;
        EXPECT_NEAR(local[static_cast<size_t>(volume.topMapB()[1])].x, 0.5f * c.radius, 1e-6f) << c.radius;
    }
}

TEST(GSweepVolume, TrianglesStartAtTheirSmallestIndexAndRepeatsGo)
{
    std::vector<Triangle> triangles = {{7, 2, 5}, {9, 4, 6}, {5, 7, 2}, {1, 3, 2}, {2, 1, 3}};
    GSweepVolume::canonicalize(triangles);
    // (2, 1, 3) is (1, 3, 2) rotated, hence a repeat.
    EXPECT_EQ(triangles, (std::vector<Triangle>{{2, 5, 7}, {4, 6, 9}, {1, 3, 2}}));
    std::vector<Triangle> flipped = {{1, 2, 3}, {1, 3, 2}};
    GSweepVolume::canonicalize(flipped);
    EXPECT_EQ(flipped.size(), 2u) << "opposite orientations are different faces";
}

TEST(GSweepVolume, GenerateNumbersCopyAFirstAndJoinsTheCopiesAsGiven)
{
    GSweepVolume volume = smallVolume();
    volume.generate();
    // Copy A: top 0, 6, 7 -> 0, 1, 2; bottom 25, 7, 6 -> 3, 4, 5. Copy B: 6 .. 11 in the same order.
    EXPECT_EQ(volume.copyACount(), 6);
    EXPECT_EQ(volume.localVertices().size(), 12u);
    EXPECT_EQ(volume.topMapA()[6], 1);
    EXPECT_EQ(volume.bottomMapA()[6], 5);
    EXPECT_EQ(volume.topMapB()[7], 8);
    EXPECT_EQ(volume.bottomMapB()[25], 9);
    EXPECT_EQ(volume.topMapB()[25], -1);

    const std::vector<Triangle> expected = {
        {6, 7, 8},                                   // copy B's top cap
        {9, 10, 11},                                 // copy B's bottom cap
        {7, 11, 8},  {8, 11, 10},                    // middle edge (6, 7)
        {0, 7, 6},   {0, 1, 7},                      // top sweep edge (0, 6)
        {5, 11, 7},  {1, 5, 7},                      // turn point 6
    };
    EXPECT_EQ(volume.triangles(), expected);
    std::vector<int32_t> faces;
    for (const Triangle& t : expected)
        faces.insert(faces.end(), {3, t.a, t.b, t.c});
    EXPECT_EQ(volume.faceList(), faces);
    EXPECT_FALSE(volume.templateChanged);
}

TEST(GSweepVolume, PlacementTurnsByTheHeadingThenPlaces)
{
    GSweepVolume volume = smallVolume();
    volume.generate();
    // Template 6 of the top cap: (0.25, -0.335, 0) before placement.
    const size_t six = static_cast<size_t>(volume.topMapA()[6]);
    expectPoint(volume.localVertices()[six], 0.25f, -0.335f, 0.0f, "local");

    volume.heading = static_cast<float>(M_PI / 2);
    volume.offset = {1.0f, 2.0f, 3.0f};
    volume.placeVertices();
    expectPoint(volume.placedVertices()[six], 1.0f, 1.665f, 3.25f, "simple");

    // Columns C0 = (0, 1, 0), C1 = (0, 0, 1), C2 = (1, 0, 0): (x, y, z) goes to (z, x, y).
    volume.heading = 0.0f;
    volume.simplePlacement = false;
    volume.matrix = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    volume.placementChanged = true;
    volume.placeVertices();
    expectPoint(volume.placedVertices()[six], 1.0f, 2.25f, 2.665f, "matrix");
    EXPECT_FALSE(volume.placementChanged);
}

TEST(GSweepVolume, TheSweepMovesOnlyCopyBAndNeverLessThanTheSmallestStep)
{
    struct Case {
        const char* what;
        float length;
        float fraction;
        Point3<float> moved;
    };
    const Case cases[] = {{"half of 2 along x", 2.0f, 0.5f, {1.0f, 0.0f, 0.0f}},
                          {"a tiny fraction", 2.0f, 1e-9f, {1e-6f, 0.0f, 0.0f}},
                          {"no motion", 0.0f, 0.5f, {0.0f, 0.0f, 1e-6f}}};
    for (const Case& c : cases) {
        GSweepVolume volume = smallVolume();
        volume.motionDirection = {1.0f, 0.0f, 0.0f};
        volume.motionLength = c.length;
        HeldShell shell;
        volume.setSweepFraction(c.fraction, *shell);

        // Within float steps at the vertices' size, well apart from half the smallest step.
        constexpr float kTolerance = 5e-8f;
        const auto& placed = volume.placedVertices();
        const auto& out = volume.outputVertices();
        ASSERT_EQ(out.size(), 12u) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            const bool copyB = i >= static_cast<size_t>(volume.copyACount());
            EXPECT_NEAR(out[i].x - placed[i].x, copyB ? c.moved.x : 0.0f, kTolerance) << c.what << " " << i;
            EXPECT_NEAR(out[i].z - placed[i].z, copyB ? c.moved.z : 0.0f, kTolerance) << c.what << " " << i;
        }
        // The shell reads the volume's own lists and accepts every face.
        EXPECT_EQ(shell->vertices.data(), out.data()) << c.what;
        EXPECT_EQ(shell->faces.data(), volume.faceList().data()) << c.what;
        EXPECT_EQ(shell->getFaceCount(), 8) << c.what;
    }
}

TEST(GSweepVolume, ANewTemplateRegeneratesAndReplacesBothCopies)
{
    GSweepVolume volume = smallVolume();
    volume.motionLength = 1.0f;
    volume.motionDirection = {0.0f, 0.0f, -1.0f};
    HeldShell shell;
    volume.setSweepFraction(1.0f, *shell);
    volume.radius = 0.5f;
    volume.templateChanged = true;
    volume.setSweepFraction(1.0f, *shell);
    // The ellipsoid now reaches the eye at template 0 and is twice as wide.
    const size_t six = static_cast<size_t>(volume.topMapB()[6]);
    expectPoint(volume.outputVertices()[six], 0.5f, -0.425f, -1.0f, "regenerated copy B");
    EXPECT_EQ(shell->getFaceCount(), 8);
}

}  // namespace
