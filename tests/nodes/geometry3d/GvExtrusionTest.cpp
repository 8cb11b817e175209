/*
 * Drives GvExtrusion's two shell builders over spines, scales, orientations and windings, and
 * checks the shells they leave on the node. Most tests set fields on the one node owned by the
 * fixture, build, then read the shell's vertices, flat face list, normals or attribute flags. The
 * geometric checks lean on the default section's layout, five points per ring with the last
 * repeating the first, so ring r starts at vertex r * 5. Messages travel from the traversal
 * through the browser services to a recording reporter, which the failure tests inspect. Because
 * the node keeps its fields between builds, a test with several cases must set again whatever the
 * previous case changed.
 */
#include "nodes/geometry3d/GvExtrusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"

namespace {

using testsupport::RecordingReporter;
using Vec = Point3<float>;

class ExtrusionBuild : public ::testing::Test {
protected:
    // The traversal must point at the services, and the services at the reporter, before a build
    // runs, since the tests read the builders' messages from this reporter.
    void SetUp() override
    {
        services.reporter = &reporter;
        traversal.browser = &services;
    }

    // The cast is unchecked and holds because hold is created with a GvExtrusion and the tests
    // never reassign it.
    GvExtrusion& node() { return static_cast<GvExtrusion&>(*hold); }
    void setSpine(const std::vector<Vec>& points)
    {
        node().spine.setValues(static_cast<int32_t>(points.size()), points.data());
    }
    void setScale(float sx, float sy)
    {
        const float values[] = {sx, sy};
        // setValue counts single floats, so 2 stands for one scale pair, while setValues in
        // setSpine counts whole points.
        node().scale.setValue(2, values);
    }
    // Builds with the builder that useExtrudeBuild selects, where only the value 1 picks the
    // extruded one. The result refers to the shell the node holds at that moment, so read it
    // before building again.
    GShell& built()
    {
        if (node().useExtrudeBuild.getValue() == 1)
            node().buildShellExtruded(traversal);
        else
            node().buildShell(traversal);
        EXPECT_NE(node().getShell(), nullptr) << reporter.all();
        return *node().getShell();
    }
    // Copies the shell's flat list, in which each face is a corner count followed by that many
    // vertex indices.
    std::vector<int32_t> faceList(GShell& shell)
    {
        Array<int32_t> list;
        shell.getFaceList(list);
        return std::vector<int32_t>(list.begin(), list.end());
    }
    // The face sizes in list order.
    std::vector<int32_t> faceSizes(GShell& shell)
    {
        const auto list = faceList(shell);
        std::vector<int32_t> sizes;
        // Steps over the count and its corners: a quad at position 0 puts the next count at
        // position 5.
        for (size_t p = 0; p < list.size(); p += static_cast<size_t>(list[p]) + 1)
            sizes.push_back(list[p]);
        return sizes;
    }

    // Members are destroyed in reverse order, so the node goes first and the reporter outlives the
    // services and traversal that lead to it.
    RecordingReporter reporter;
    RecordingBrowserServices services;
    GTraversal traversal;
    GvNodeHandle hold{new GvExtrusion};
};

void expectPoint(const Vec& actual, const Vec& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST_F(ExtrusionBuild, DefaultNodeIsABoxWithFourSidesAndTwoCaps)
{
    GShell& shell = built();
    // The section's five points make four sides because the last repeats the first. The caps still
    // list all five points.
    EXPECT_EQ(faceSizes(shell), (std::vector<int32_t>{4, 4, 4, 4, 5, 5}));
    const auto list = faceList(shell);
    // Ring 0 holds vertices 0 to 4 and ring 1 holds 5 to 9, so the first quad goes along ring 0
    // from 0 to 1, then back along ring 1 from 6 to 5. Caps have vertices of their own from 10 on,
    // and their entries begin at list position 20, after four quads of five entries.
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 5), (std::vector<int32_t>{4, 0, 1, 6, 5}));
    // The begin cap runs over the first ring backwards.
    EXPECT_EQ(std::vector<int32_t>(list.begin() + 20, list.begin() + 26),
              (std::vector<int32_t>{5, 14, 13, 12, 11, 10}));
    const BBox& box = shell.boundingBox();
    expectPoint(box.minimum, {-1, 0, -1});
    expectPoint(box.maximum, {1, 1, 1});
    // Side texture coordinates run along the section and up the spine.
    expectPoint(shell.texCoords[0][6], {0.25f, 1.0f, 0.0f});
    EXPECT_EQ(shell.getTexCoordDimension(0), 2);
    EXPECT_NE(shell.attributes & GShell::kAttributeFlat, 0u) << "creaseAngle 0 is flat";
    EXPECT_NE(rtCast<GShellI>(&shell), nullptr);
}

// A gap of 5e-6 between the first and last points counts as closed, one of 2e-5 does not. Three
// segments of four sides give 12 quads, and the open spine adds two caps to make 14.
TEST_F(ExtrusionBuild, SpineClosedWithinToleranceGetsNoCaps)
{
    setSpine({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 5e-6f}});
    EXPECT_EQ(faceSizes(built()), std::vector<int32_t>(12, 4));
    setSpine({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2e-5f}});
    EXPECT_EQ(faceSizes(built()).size(), 14u);
}

// The cross-section plane of one ring of the default square section: (1, 1) lies at X + Z, (1, -1) at X - Z.
struct SectionPlane {
    Vec x, z;
};

// Recovers the plane from a ring's first two vertices. With S the spine point, they are S + X + Z
// and S + X - Z, so half their sum less S is X and half their difference is Z. This needs the
// default section with no orientation, and the axes come out at unit length only at scale 1.
SectionPlane sectionPlaneOf(const GShell& shell, int32_t ring, const Vec& spinePoint)
{
    const Vec& a = shell.vertices[ring * 5];
    const Vec& b = shell.vertices[ring * 5 + 1];
    return {(a + b) * 0.5f - spinePoint, (a - b) * 0.5f};
}

// Every ring keeps the section's shape: unit axes at right angles, no NaN.
void expectWholeRings(const GShell& shell, const std::vector<Vec>& spine)
{
    for (int32_t ring = 0; ring < static_cast<int32_t>(spine.size()); ++ring) {
        SCOPED_TRACE(testing::Message() << "ring " << ring);
        const SectionPlane plane = sectionPlaneOf(shell, ring, spine[static_cast<size_t>(ring)]);
        // A NaN fails these checks too, because it never compares as within the tolerance.
        EXPECT_NEAR(plane.x.length(), 1.0f, 1e-4f);
        EXPECT_NEAR(plane.z.length(), 1.0f, 1e-4f);
        EXPECT_NEAR(plane.x.dot(plane.z), 0.0f, 1e-4f);
    }
}

// A straight spine turns the section by the rotation that takes the Y axis to the spine's direction.
TEST_F(ExtrusionBuild, StraightSpinesTurnTheSectionAsTheirDirectionTurnsTheYAxis)
{
    const float h = std::sqrt(0.5f);
    struct Case {
        Vec step;
        Vec x;
        Vec z;
    };
    // The downward step is the special case: any half turn about a horizontal axis takes Y to -Y,
    // and this row fixes the one about Z, which negates X. For the last row, the turn of Y to (h,
    // h, 0) is 45 degrees about Z and takes X to (h, -h, 0).
    const Case cases[] = {
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{3, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 0, 2}, {1, 0, 0}, {0, -1, 0}},
        {{0, -2, 2}, {1, 0, 0}, {0, -h, -h}},
        {{2, 2, 0}, {h, -h, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step.x << " " << c.step.y << " " << c.step.z);
        // The three-point spine adds an inner ring whose two segments are parallel. No bend
        // defines a Z there, so it must get the same plane as the ends.
        for (const std::vector<Vec>& spine : {std::vector<Vec>{{0, 0, 0}, c.step},
                                              std::vector<Vec>{{0, 0, 0}, c.step, c.step * 2.0f}}) {
            setSpine(spine);
            GShell& shell = built();
            for (int32_t ring = 0; ring < static_cast<int32_t>(spine.size()); ++ring) {
                const SectionPlane plane = sectionPlaneOf(shell, ring, spine[static_cast<size_t>(ring)]);
                expectPoint(plane.x, c.x);
                expectPoint(plane.z, c.z);
            }
        }
    }
}

// Each spine point's plane turns with the bends: Z across the adjacent segments, kept where the spine runs
// straight and turned to agree with the previous one.
TEST_F(ExtrusionBuild, BentSpinePlanesFollowEachBend)
{
    // Up, then bent towards -Z: every plane holds the -X axis, and X leans with the spine.
    const std::vector<Vec> hook = {{0, -2, 0}, {0, 0, 0}, {0, 2, 0}, {0, 3, -1}, {0, 3, -4}};
    setSpine(hook);
    GShell& shell = built();
    // An inner ring's X is at right angles to the line joining its two neighbours. Ring 2 has
    // neighbours (0, 0, 0) and (0, 3, -1), so X lies along (0, 1, 3), as 3 * 1 - 1 * 3 = 0. Ring
    // 3's neighbours differ by (0, 1, -4), which gives (0, 4, 1). Rings 0 and 1 come before any
    // bend and share the Z of the first one.
    const Vec hookX[] = {{0, 0, 1}, {0, 0, 1}, Vec{0, 1, 3} * (1.0f / std::sqrt(10.0f)),
                         Vec{0, 4, 1} * (1.0f / std::sqrt(17.0f)), {0, 1, 0}};
    for (int32_t ring = 0; ring < 5; ++ring) {
        SCOPED_TRACE(testing::Message() << "ring " << ring);
        const SectionPlane plane = sectionPlaneOf(shell, ring, hook[static_cast<size_t>(ring)]);
        expectPoint(plane.x, hookX[ring]);
        expectPoint(plane.z, {-1, 0, 0});
    }

    // A zigzag bends left and right in turn; Z keeps one side.
    const std::vector<Vec> zigzag = {{0, 0, 0}, {0, 1, 0}, {1, 2, 0}, {0, 3, 0}, {1, 4, 0}};
    // The cross product of adjacent segments changes sign at each of these bends. Without turning
    // it to agree with the previous plane, the section would flip by half a turn from ring to
    // ring.
    setSpine(zigzag);
    GShell& zigzagShell = built();
    for (int32_t ring = 0; ring < 5; ++ring)
        expectPoint(sectionPlaneOf(zigzagShell, ring, zigzag[static_cast<size_t>(ring)]).z, {0, 0, -1});
}

TEST_F(ExtrusionBuild, ClosedLoopPlanesFaceOutOfTheLoop)
{
    // The last point repeats the first, so rings 0 and 4 take their neighbours from across the
    // seam, (0, 0, 1) and (1, 0, 0). That puts X on the corner's diagonal, as at the other
    // corners.
    const std::vector<Vec> square = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}};
    setSpine(square);
    GShell& shell = built();
    const Vec centre{0.5f, 0.0f, 0.5f};
    for (int32_t ring = 0; ring < 5; ++ring) {
        SCOPED_TRACE(testing::Message() << "ring " << ring);
        const SectionPlane plane = sectionPlaneOf(shell, ring, square[static_cast<size_t>(ring)]);
        expectPoint(plane.x, (square[static_cast<size_t>(ring)] - centre).normalized());
        expectPoint(plane.z, {0, -1, 0});
    }
    // The first and last rings must coincide point for point, since a closed spine gets no caps to
    // cover a mismatch.
    for (int32_t j = 0; j < 5; ++j)
        expectPoint(shell.vertices[4 * 5 + j], shell.vertices[j]);
}

// Coincident spine points share one plane, found from their distinct neighbours; spines without a direction
// still give whole rings.
TEST_F(ExtrusionBuild, CoincidentSpinePointsShareOnePlane)
{
    // Each pair in sameRings names two rings that must have the same shape about their spine
    // points. An empty list leaves only the checks for finite vertices and whole rings.
    struct Case {
        const char* what;
        std::vector<Vec> spine;
        std::vector<std::pair<int32_t, int32_t>> sameRings;
    };
    const Case cases[] = {
        {"repeated first point", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {{0, 1}}},
        {"repeated bend", {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2}}},
        {"repeated last point", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 5e-6f}}, {{2, 3}}},
        {"one point twice", {{1, 2, 3}, {1, 2, 3}}, {{0, 1}}},
        {"one point thrice", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, {{0, 1}, {1, 2}}},
        {"there and back, closed", {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 2}}},
        {"there and back twice", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {}},
        {"repeated point of a closed loop", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {0, 0, 0}}, {{2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSpine(c.spine);
        GShell& shell = built();
        // Stops the test at the first vertex that is not finite, before the plane checks use it.
        for (int32_t v = 0; v < shell.vertices.getCount(); ++v)
            ASSERT_TRUE(isFinite(shell.vertices[v])) << v;
        expectWholeRings(shell, c.spine);
        // Offsets from each ring's own spine point are compared, so only the plane matters and not
        // the small gap allowed between coincident points.
        for (const auto& [a, b] : c.sameRings)
            for (int32_t j = 0; j < 5; ++j)
                expectPoint(shell.vertices[a * 5 + j] - c.spine[static_cast<size_t>(a)],
                            shell.vertices[b * 5 + j] - c.spine[static_cast<size_t>(b)]);
    }
}

// Scale, then orientation, act on the section in its own plane.
TEST_F(ExtrusionBuild, OrientationTurnsTheScaledSectionInItsPlane)
{
    setSpine({{0, 0, 0}, {2, 0, 0}});
    setScale(2, 1);
    // The value is an axis and an angle in radians. A quarter turn about Y takes (x, z) to (z,
    // -x). The order shows in the result: turning before scaling would give (2, 0, -1) in the
    // section and (0, -2, -1) at the vertex.
    const float quarterTurn[] = {0, 1, 0, 1.5707964f};
    node().orientation.setValue(4, quarterTurn);
    // (1, 1) scales to (2, 0, 1), turns to (1, 0, -2), and the plane of a spine along +X maps it.
    expectPoint(built().vertices[0], {0, -1, -2});
}

// Five rings share a single scale pair. The default builder doubles every ring, while the other
// doubles ring 0 and leaves the rest at scale 1.
TEST_F(ExtrusionBuild, OneScaleValueRepeatsOnlyInTheDefaultBuilder)
{
    setSpine({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}});
    setScale(2, 2);
    GShell& plain = built();
    for (int32_t ring = 0; ring < 5; ++ring)
        expectPoint(plain.vertices[ring * 5], {2, static_cast<float>(ring), 2});

    node().useExtrudeBuild.setValue(1);
    GShell& swept = built();
    // The second builder flips the section: its first point is (1, 0, -1) before the frame.
    EXPECT_NEAR(std::fabs(swept.vertices[0].x), 2.0f, 1e-4f);
    for (int32_t ring = 1; ring < 5; ++ring)
        EXPECT_NEAR(std::fabs(swept.vertices[ring * 5].x), 1.0f, 1e-4f) << ring;
}

TEST_F(ExtrusionBuild, CreaseAngleChoosesFlatOrSmoothShells)
{
    // An angle of 0.5 is below the right angle between the box's sides, so those edges still count
    // as creases where the builder honours the angle.
    node().creaseAngle.setValue(0.5f);
    GShell& smooth = built();
    EXPECT_EQ(rtCast<GShellI>(&smooth), nullptr);
    EXPECT_EQ(smooth.attributes & GShell::kAttributeFlat, 0u);

    node().useExtrudeBuild.setValue(1);
    GShell& creased = built();
    ASSERT_NE(rtCast<GShellI>(&creased), nullptr);
    EXPECT_EQ(creased.attributes & GShell::kAttributeFlat, 0u);
    // The sides' quads meet at right angles: each corner of a side takes its own normal.
    EXPECT_GT(static_cast<GShellI&>(creased).tuples.getCount(), 10);
}

// Face normals point out of the default box for counter-clockwise faces and into it for clockwise ones,
// in both builders; a clockwise box left facing out draws black from the front.
TEST_F(ExtrusionBuild, FaceNormalsFollowTheWinding)
{
    struct Case {
        int32_t builder;
        float creaseAngle;
        bool ccw;
    };
    // Covers both builders, flat and non-flat crease angles, and both windings, so each way of
    // storing normals is tried with each winding.
    for (const Case& c : {Case{0, 0.0f, true}, Case{0, 0.0f, false}, Case{1, 0.0f, true}, Case{1, 0.0f, false},
                          Case{0, 0.5f, true}, Case{0, 0.5f, false}, Case{1, 0.5f, true}, Case{1, 0.5f, false}}) {
        SCOPED_TRACE(testing::Message() << "builder " << c.builder << ", crease " << c.creaseAngle << ", ccw "
                                        << c.ccw);
        node().useExtrudeBuild.setValue(c.builder);
        node().creaseAngle.setValue(c.creaseAngle);
        node().ccw.setValue(c.ccw);
        GShell& shell = built();
        const PointArray& normals = shell.getFaceNormals();
        const auto list = faceList(shell);
        const Vec centre{0.0f, 0.5f, 0.0f};
        // Counts faces in step with the list walk, because normals are indexed by face and not by
        // list position.
        int32_t face = 0;
        for (size_t p = 0; p < list.size(); p += static_cast<size_t>(list[p]) + 1, ++face) {
            Vec middle{0, 0, 0};
            for (int32_t k = 1; k <= list[p]; ++k) {
                ShellVertexRecord corner{};
                // The record is looked up by position in the face list, not by vertex index, hence
                // p + k and not the value stored there.
                shell.getVertexRecord(list[p + static_cast<size_t>(k)], corner);
                middle += corner.position;
            }
            middle *= 1.0f / static_cast<float>(list[p]);
            // A cap lists one corner twice, so its averaged middle moves 0.2 along X and Z but
            // stays in the cap's plane. The dot product with a unit normal is still 0.5 in size,
            // and only its sign is tested.
            const float outward = normals[face].dot(middle - centre);
            EXPECT_EQ(outward > 0.0f, c.ccw) << "face " << face;
        }
        // Six faces must have been visited, so an empty list cannot pass by skipping the loop.
        EXPECT_EQ(face, 6);
    }
}

TEST_F(ExtrusionBuild, SpineCountSweepsSeparateTubesWithCaps)
{
    node().useExtrudeBuild.setValue(1);
    setSpine({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {5, 0, 0}, {5, 1, 0}, {5, 2, 0}});
    // Splits the six spine points into two runs of three, each swept as a tube of its own.
    const int32_t counts[] = {3, 3};
    node().spineCount.setValues(2, counts);
    GShell& shell = built();
    // Per tube: 2 x 4 side quads (the closed section wraps to its ring's first point), then two caps.
    const std::vector<int32_t> tube = {4, 4, 4, 4, 4, 4, 4, 4};
    std::vector<int32_t> expected = tube;
    expected.insert(expected.end(), tube.begin(), tube.end());
    // The caps of both tubes come after all the side quads, not after each tube.
    expected.insert(expected.end(), {5, 5, 5, 5});
    EXPECT_EQ(faceSizes(shell), expected);
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
    // No quad joins the last ring of the first tube to the first ring of the second.
    const auto list = faceList(shell);
    // The first eight quads take five entries each, and the first tube's three rings own vertices
    // 0 to 14. An index of 15 or more would reach into the second tube.
    for (size_t p = 0; p < 8 * 5; p += 5)
        for (size_t k = 1; k <= 4; ++k)
            EXPECT_LT(list[p + k], 15) << p;
}

TEST_F(ExtrusionBuild, SpineCountProblemsAreReportedAsTheyStand)
{
    node().useExtrudeBuild.setValue(1);
    // The name holds format specifiers on purpose: the messages must show them as plain text and
    // not expand them.
    node().setName(L"Pipe%s%n");
    setSpine({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}});
    struct Case {
        std::vector<int32_t> counts;
        const wchar_t* warning;
        size_t faces;
    };
    // Neither list adds up to the four spine points: the sums are 5 and 6, hence the error in both
    // cases. The face counts show that only the first tube is built, with 4 sides and 2 caps for
    // two points, or 8 sides and 2 caps for three.
    const Case cases[] = {
        {{2, 1, 2}, L"Pipe%s%n extrusion spineCount entry is less then 2", 6},
        {{3, 3}, L"Pipe%s%n extrusion spineCount entry is apparenty pointing outside the spine array", 10},
    };
    for (const Case& c : cases) {
        // Clears the previous case's messages, which would otherwise satisfy this case's error
        // check.
        reporter.clear();
        node().spineCount.setValues(static_cast<int32_t>(c.counts.size()), c.counts.data());
        EXPECT_EQ(faceSizes(built()).size(), c.faces);
        EXPECT_TRUE(reporter.saw(testsupport::Level::Warning, c.warning)) << reporter.all();
        EXPECT_TRUE(reporter.saw(testsupport::Level::Error,
                                 L"Pipe%s%n extrusion spineCount entries do not span the spineIndex array"));
    }
}

TEST_F(ExtrusionBuild, TooFewPointsFailOnceUntilAFieldChanges)
{
    // This traversal is separate from the fixture's, so it needs the services set as well for its
    // messages to reach the reporter.
    GRaySelectTraversal picker;
    picker.browser = &services;
    setSpine({{0, 0, 0}});
    node().doRaySelect(picker);
    // The second pick finds the build already marked as failed and must not try or report it
    // again, which keeps the error count at one.
    node().doRaySelect(picker);
    EXPECT_EQ(node().getShell(), nullptr);
    EXPECT_TRUE(node().buildFailed());
    ASSERT_EQ(reporter.errors().size(), 1u) << reporter.all();
    EXPECT_EQ(reporter.errors()[0],
              L"Extrusion with less than 2 spine points or less than 1 cross section point is not allowed\n");

    GvMFVec3f twoPoints;
    const Vec points[] = {{0, 0, 0}, {0, 1, 0}};
    twoPoints.setValues(2, points);
    // Goes through the node's own setter, after which the next pick builds again despite the
    // earlier failure.
    node().setSpine(&twoPoints);
    node().doRaySelect(picker);
    EXPECT_NE(node().getShell(), nullptr);
    EXPECT_EQ(reporter.errors().size(), 1u);
}

TEST_F(ExtrusionBuild, VertexCountPastTheLimitFailsBeforeAllocating)
{
    // Two 100000-point lists would ask for 10^10 vertices.
    std::vector<Vec> points(100000);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = Vec{0, static_cast<float>(i), 0};
    setSpine(points);
    // A section point takes two floats, so this holds 100000 points. The product with the spine,
    // 10^10, is beyond a 32-bit integer and would wrap if it were computed in one.
    std::vector<float> section(2 * 100000, 0.5f);
    node().crossSection.setValue(static_cast<int32_t>(section.size()), section.data());
    for (int32_t builder : {0, 1}) {
        node().useExtrudeBuild.setValue(builder);
        node().buildShell(traversal);
        EXPECT_EQ(node().getShell(), nullptr);
        EXPECT_TRUE(node().buildFailed());
    }
    EXPECT_TRUE(reporter.saw(L"exceeds the vertex limit")) << reporter.all();
}

// A session that ends stops the sweep of a long extrusion in either builder, with no half-built shell.
TEST_F(ExtrusionBuild, ALongSweepBuildsUnlessTheBrowserIsStopping)
{
    std::vector<Vec> points(2000);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = Vec{0, static_cast<float>(i), 0};
    setSpine(points);
    for (const int32_t builder : {0, 1}) {
        for (const bool stopping : {false, true}) {
            SCOPED_TRACE(testing::Message() << "builder " << builder << (stopping ? ", stopping" : ""));
            services.scriptStop.store(stopping);
            // Drops the shell from the previous pass. Otherwise the one built with stopping false
            // would still be there when the stopped build is checked for none.
            node().setShell(nullptr);
            if (builder == 1)
                node().buildShellExtruded(traversal);
            else
                node().buildShell(traversal);
            EXPECT_EQ(node().getShell() == nullptr, stopping);
        }
    }
}

TEST_F(ExtrusionBuild, StaticGroupBuildKeepsTheFields)
{
    // A build inside a static group must leave the field values in place. If the spine were
    // emptied, the rebuild at the end would have fewer than the two points it needs.
    traversal.inStaticGroup = true;
    node().useExtrudeBuild.setValue(1);
    const float turn[] = {0, 1, 0, 0.5f};
    node().orientation.setValue(4, turn);
    built();
    EXPECT_EQ(node().spine.getCount(), 2);
    EXPECT_EQ(node().crossSection.getCount(), 5);
    EXPECT_EQ(node().scale.getCount(), 1);
    EXPECT_EQ(node().orientation.getCount(), 1);
    // A later change still finds a spine to build from.
    node().creaseAngle.setValue(0.5f);
    built();
}

TEST_F(ExtrusionBuild, SolidIsAnsweredThroughTheShell)
{
    EXPECT_FALSE(node().isSolid()) << "no shell yet";
    EXPECT_TRUE(built().attributes & GShell::kAttributeSolid);
    EXPECT_TRUE(node().isSolid());
    // isSolid reads the flag stored on the shell, so the changed field shows only after another
    // build.
    node().solid.setValue(false);
    built();
    EXPECT_FALSE(node().isSolid());

    // A wrapped shell that carries no flag answers FALSE.
    GvNodeHandle plain(new GvGeometryNode);
    static_cast<GvGeometryNode&>(*plain).setShell(new GShell);
    EXPECT_FALSE(static_cast<GvGeometryNode&>(*plain).isSolid());
}

// Value i lands at positions 2i and 2i + 1, so positions 1 and 2 hold the first and second source
// points. The colour case checks that the fourth component is carried along.
TEST(ExtrusionDoubling, EachValueIsWrittenTwice)
{
    const Vec source[] = {{1, 2, 3}, {4, 5, 6}};
    PointArray points;
    doubleValues(2, source, points);
    ASSERT_EQ(points.getCount(), 4);
    expectPoint(points[1], {1, 2, 3});
    expectPoint(points[2], {4, 5, 6});
    const Point4<float> colours[] = {{0.1f, 0.2f, 0.3f, 0.4f}};
    Point4Array rgba;
    doubleValues(1, colours, rgba);
    ASSERT_EQ(rgba.getCount(), 2);
    EXPECT_FLOAT_EQ(rgba[1].w, 0.4f);
}

}  // namespace
