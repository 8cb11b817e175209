/*
 * Checks the shells that line and point sets build from their coordinates, indexes, counts and
 * colours, and how those shells react to later changes. The fixture owns one Coordinate and one
 * Color node which the tests attach to a set and then refill, so a change reaches a set that
 * already has a shell. A test calls buildShell with the fixture's traversal and reads the result
 * through getShell, where null means that no shell is kept. Warnings travel from the traversal
 * through the browser services to the recording reporter, which gathers them until it is cleared.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/rendering/VertexSetTestSupport.h"
#include "nodes/rendering/GvIndexedLineSet.h"
#include "nodes/rendering/GvLineSet.h"
#include "nodes/rendering/GvPointSet.h"
#include "nodes/shape/GvShape.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GTraversal.h"

namespace {

using vertexsettest::setInts;
using testsupport::RecordingReporter;

std::vector<int32_t> faceList(const GShell& shell)
{
    return std::vector<int32_t>(shell.faces.begin(), shell.faces.end());
}

// Holds what each build needs. The helpers refill the shared nodes in place instead of making new
// ones, so calling points or colours on an attached node is itself a change that the set hears
// about.
class LineSetBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both links are needed for a build's warnings to reach the reporter: the traversal knows
        // the services, and the services know the reporter.
        services.reporter = &reporter;
        traversal.browser = &services;
    }

    // n points along x.
    GvCoordinate& points(int32_t n)
    {
        std::vector<Point3<float>> p;
        // The y value alternates between 0 and 1, so neighbouring segments are not in one line;
        // point 3 is (3, 1, 0).
        for (int32_t i = 0; i < n; ++i)
            p.push_back({static_cast<float>(i), static_cast<float>(i % 2), 0.0f});
        coordinate().point.setValues(n, p.data());
        return coordinate();
    }
    GvCoordinate& coordinate() { return static_cast<GvCoordinate&>(*coordHold); }
    // Takes plain floats, three to a colour, and passes on the number of floats: {1, 0, 0, 0, 1,
    // 0} gives two colours.
    GvColor& colours(std::initializer_list<float> rgb)
    {
        const std::vector<float> values(rgb);
        auto& node = static_cast<GvColor&>(*colorHold);
        node.color.setValue(static_cast<int32_t>(values.size()), values.data());
        return node;
    }

    // Members are destroyed in reverse order, so the node handles go first and the reporter
    // outlives the services and the traversal that point to it.
    RecordingReporter reporter;
    RecordingBrowserServices services;
    GTraversal traversal;
    GvNodeHandle coordHold{new GvCoordinate};
    GvNodeHandle colorHold{new GvColor};
};

TEST_F(LineSetBuild, IndexedLineSetNeedsTwoIndexesAndSkipsMissingCoordinates)
{
    GvNodeHandle hold(new GvIndexedLineSet);
    auto& set = static_cast<GvIndexedLineSet&>(*hold);
    set.coord.setValue(&points(4));
    // One index cannot form a segment: the build returns 0 and leaves no shell.
    setInts(set.coordIndex, {0});
    EXPECT_EQ(set.buildShell(traversal), 0);
    EXPECT_EQ(set.getShell(), nullptr);

    // An index past the coordinates is left out of its polyline; a trailing -1 opens nothing.
    setInts(set.coordIndex, {0, 1, 9, 2, -1, 3, 0, -1});
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_EQ(faceList(*set.getShell()), (std::vector<int32_t>{3, 0, 1, 2, 2, 3, 0}));
    EXPECT_TRUE(set.getShell()->isPolylineShell());
    EXPECT_TRUE(reporter.warnings().empty()) << reporter.all();
}

// The steps build on each other: they share one set, one Color node and a reporter that is not
// cleared in between, so their order matters.
TEST_F(LineSetBuild, IndexedLineSetColours)
{
    GvNodeHandle hold(new GvIndexedLineSet);
    auto& set = static_cast<GvIndexedLineSet&>(*hold);
    set.coord.setValue(&points(4));
    // Two polylines, 0-1 and 2-3; the second ends with the list and needs no -1.
    setInts(set.coordIndex, {0, 1, -1, 2, 3});
    set.colorPerVertex.setValue(false);

    // One colour for two polylines: none, with the report.
    set.color.setValue(&colours({1, 0, 0}));
    // Too few colours do not fail the build; the shell is made without any.
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_TRUE(set.getShell()->faceColors.isEmpty());
    EXPECT_TRUE(set.getShell()->colors.isEmpty());
    EXPECT_EQ(reporter.warnings(),
              std::vector<std::wstring>{L"IndexedLineSet: to few color values 1  Required : 2\n"});

    // Enough: one colour per polyline, tuples numbered by polyline.
    colours({1, 0, 0, 0, 1, 0});
    ASSERT_EQ(set.buildShell(traversal), 1);
    auto* indexed = rtCast<GShellI>(set.getShell());
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->faceColors.getCount(), 2);
    // The tuples run through the vertices of all polylines in order. Tuples 0 and 1 belong to the
    // first line, so tuple 2 is the first vertex of the second line and carries colour 1.
    EXPECT_EQ(indexed->tuples[2].color, 1);

    // Direct3D 9 draws the polyline colours as vertex colours.
    {
        RecordingRenderState direct3D;
        direct3D.kindAnswer = 6;
        GGvglRenderTraversal render(&direct3D);
        // The set and its colours are unchanged; only the render state behind the traversal
        // differs, and that decides where the colours are stored.
        ASSERT_EQ(set.buildShell(render), 1);
        EXPECT_FALSE(set.getShell()->colors.isEmpty());
    }

    // Warnings off: silent.
    reporter.setMuted(true);
    colours({1, 0, 0});
    set.buildShell(traversal);
    // The one warning is still that of the first step, so the muted build has added none.
    EXPECT_EQ(reporter.warnings().size(), 1u);
    reporter.setMuted(false);

    // A ColorRGBA is not a colour node for lines.
    GvNodeHandle rgbaHold(new GvColorRGBA);
    // Four complete RGBA colours for four points, so it is the node's type and not a short list
    // that leaves the shell uncoloured.
    const float rgba[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    static_cast<GvColorRGBA&>(*rgbaHold).color.setValue(16, rgba);
    set.colorPerVertex.setValue(true);
    set.color.setValue(rgbaHold.get());
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_TRUE(set.getShell()->colors.isEmpty());
    EXPECT_TRUE(set.getShell()->colorsRGBA.isEmpty());

    // Per-vertex colours are replaced in place; a shorter list rebuilds (with the report).
    set.color.setValue(&colours({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}));
    set.buildShell(traversal);
    // Kept to compare addresses. No buildShell call follows, so the same pointer after the change
    // shows that the set updated its shell by itself.
    GShell* before = set.getShell();
    ASSERT_EQ(before->colors.getCount(), 4);
    // (The Color node tells its parent of each change.)
    colours({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(set.getShell(), before);
    EXPECT_EQ(before->colors[0].x, 0.0f);
    // One colour cannot cover four vertices, so the shell is dropped at once and the old pointer
    // must not be used any more.
    colours({0, 0, 0});
    EXPECT_EQ(set.getShell(), nullptr);
}

// Rays down -z from z = 10 pick the segments they pass within the viewing tolerance of, on both polyline
// shells: the plain one and the indexed one a colour index list selects.
TEST_F(LineSetBuild, IndexedLineSetPicksItsSegments)
{
    // An L shape: segment 0-1 runs along x, and segment 1-2 goes up at x = 2.
    const Point3<float> corner[3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
    coordinate().point.setValues(3, corner);
    struct Ray {
        float x, y;
        int32_t from, to;  // the segment's ends; -1 for a miss
    };
    // The first two rays meet a segment exactly and the third passes 0.002 beside one, near enough
    // to count. The misses are 0.3 away, one unit from both segments, and one unit past the
    // corner.
    const Ray rays[] = {{1.0f, 0.0f, 0, 1},   {2.0f, 1.0f, 1, 2},   {1.0f, 0.002f, 0, 1},
                        {1.0f, 0.3f, -1, -1}, {1.0f, 1.0f, -1, -1}, {3.0f, 0.0f, -1, -1}};
    for (const bool indexed : {false, true}) {
        GvNodeHandle hold(new GvShape);
        auto& shape = static_cast<GvShape&>(*hold);
        auto* set = new GvIndexedLineSet;
        shape.geometry.setValue(set);
        set->coord.setValue(&coordinate());
        setInts(set->coordIndex, {0, 1, 2, -1});
        if (indexed) {
            // The colour index list is what selects the indexed shell. Its reversed order, 2 1 0,
            // differs from the coordinate order, so mixing up the two lists would show in the
            // reported ends.
            set->color.setValue(&colours({1, 0, 0, 0, 1, 0, 0, 0, 1}));
            setInts(set->colorIndex, {2, 1, 0});
        }
        ASSERT_EQ(set->buildShell(traversal), 1);
        for (const Ray& ray : rays) {
            // A new picker for every ray, so a hit from the ray before cannot pass for a hit of
            // this one.
            GRaySelectTraversal picker;
            picker.initStacks();
            picker.registerWWWElements();
            picker.detailedHits = true;
            picker.setRay({ray.x, ray.y, 10.0f}, {ray.x, ray.y, -10.0f});
            shape.traverse(picker);
            const GRayHit* hit = picker.nearestHit();
            SCOPED_TRACE(testing::Message() << (indexed ? "indexed" : "plain") << " at " << ray.x << ", " << ray.y);
            // Hit and expected miss must agree both ways; after that a null hit is a correct miss,
            // with nothing more to read.
            ASSERT_EQ(hit != nullptr, ray.from >= 0);
            if (hit == nullptr)
                continue;
            EXPECT_EQ(set->getShell()->isPolylineShell(), true);
            EXPECT_EQ(rtCast<GShellI>(set->getShell()) != nullptr, indexed);
            EXPECT_EQ(hit->hitInfo[0], 0);
            EXPECT_EQ(hit->hitInfo[1], ray.from);
            EXPECT_EQ(hit->hitInfo[2], ray.to);
            EXPECT_NEAR(hit->point.x, ray.x, 1e-4f);
            EXPECT_NEAR(hit->point.z, 0.0f, 1e-4f);
        }
    }
}

// Unlike the line sets, a PointSet accepts a ColorRGBA. It needs one colour for every point, or
// the shell gets none, and nothing is reported.
TEST_F(LineSetBuild, PointSetColoursAreAllOrNothing)
{
    GvNodeHandle hold(new GvPointSet);
    auto& set = static_cast<GvPointSet&>(*hold);
    set.coord.setValue(&points(3));
    GvNodeHandle rgbaHold(new GvColorRGBA);
    auto& rgba = static_cast<GvColorRGBA&>(*rgbaHold);
    const float values[] = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0.5f};
    rgba.color.setValue(12, values);
    set.color.setValue(rgbaHold.get());
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_TRUE(set.getShell()->isPointsShell());
    EXPECT_EQ(set.getShell()->colorsRGBA.getCount(), 3);

    // Eight floats make two colours for three points, so even the first two points stay
    // uncoloured.
    rgba.color.setValue(8, values);
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_TRUE(set.getShell()->colorsRGBA.isEmpty());
    EXPECT_TRUE(reporter.records().empty()) << reporter.all();
}

TEST_F(LineSetBuild, LineSetVertexCounts)
{
    GvNodeHandle hold(new GvLineSet);
    auto& set = static_cast<GvLineSet&>(*hold);
    set.coord.setValue(&points(5));
    // Bad counts are reported even with warnings off.
    reporter.setMuted(true);
    // A refused count uses up no points. In {2, 1, 3} the 1 is skipped and the 3 goes on at point
    // 2; in {4, 2} only one of the five points is left for the 2; and after the largest int32_t,
    // the 2 still starts at point 0.
    const struct {
        std::initializer_list<int32_t> counts;
        std::vector<int32_t> faces;
        std::vector<std::wstring> warnings;
    } cases[] = {
        {{2, 1, 3}, {2, 0, 1, 3, 2, 3, 4}, {L"LineSet:Bad vertexCount 1\n"}},
        {{4, 2}, {4, 0, 1, 2, 3}, {L"LineSet:Bad vertexCount 2\n"}},
        {{2147483647, 2}, {2, 0, 1}, {L"LineSet:Bad vertexCount 2147483647\n"}},
    };
    for (const auto& c : cases) {
        reporter.clear();
        setInts(set.vertexCount, c.counts);
        ASSERT_EQ(set.buildShell(traversal), 1);
        EXPECT_EQ(faceList(*set.getShell()), c.faces);
        EXPECT_EQ(reporter.warnings(), c.warnings);
    }
    // When the only count asks for more points than there are, the build still returns 1, with a
    // shell whose face list is empty.
    set.coord.setValue(&points(3));
    reporter.clear();
    setInts(set.vertexCount, {4});
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_TRUE(faceList(*set.getShell()).empty());
    EXPECT_EQ(reporter.warnings(), std::vector<std::wstring>{L"LineSet:Bad vertexCount 4\n"});
}

// A session that ends stops the builds of large line sets: the build keeps no half-made shell.
TEST_F(LineSetBuild, LargeSetsBuildUnlessTheBrowserIsStopping)
{
    constexpr int32_t kPoints = 100000;
    std::vector<int32_t> index;
    std::vector<int32_t> pairs;
    // Makes 50000 separate segments, the last from 99998 to 99999. index gets three entries for
    // each, 150000 in all, and pairs gets a vertex count of 2.
    for (int32_t i = 0; i + 1 < kPoints; i += 2) {
        index.insert(index.end(), {i, i + 1, -1});
        pairs.push_back(2);
    }
    GvNodeHandle indexedHold(new GvIndexedLineSet);
    auto& indexed = static_cast<GvIndexedLineSet&>(*indexedHold);
    // Fills the shared Coordinate node once; the other two sets attach the same node through
    // coordinate().
    indexed.coord.setValue(&points(kPoints));
    indexed.coordIndex.setValues(static_cast<int32_t>(index.size()), index.data());
    GvNodeHandle colouredHold(new GvIndexedLineSet);
    auto& coloured = static_cast<GvIndexedLineSet&>(*colouredHold);
    coloured.coord.setValue(&coordinate());
    coloured.coordIndex.setValues(static_cast<int32_t>(index.size()), index.data());
    // The same list serves as colour indexes, so its -1 entries fall at the same places as those
    // of coordIndex. No Color node is attached.
    coloured.colorIndex.setValues(static_cast<int32_t>(index.size()), index.data());
    GvNodeHandle plainHold(new GvLineSet);
    auto& plain = static_cast<GvLineSet&>(*plainHold);
    plain.coord.setValue(&coordinate());
    plain.vertexCount.setValues(static_cast<int32_t>(pairs.size()), pairs.data());
    const struct {
        const char* name;
        GvGeometryNode* node;
    } cases[] = {
        {"IndexedLineSet", &indexed},
        {"IndexedLineSet with colorIndex", &coloured},
        {"LineSet", &plain},
    };
    // The order matters: the first pass leaves each node with a finished shell, so the stopping
    // pass also shows that an old shell does not survive a build that was broken off.
    for (const bool stopping : {false, true}) {
        services.scriptStop.store(stopping);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (stopping ? ", stopping" : ""));
            c.node->buildShell(traversal);
            EXPECT_EQ(c.node->getShell() == nullptr, stopping);
        }
    }
}

TEST_F(LineSetBuild, CoordinatesTooFewForTheShellRebuildIt)
{
    GvNodeHandle hold(new GvIndexedLineSet);
    auto& set = static_cast<GvIndexedLineSet&>(*hold);
    set.coord.setValue(&points(4));
    setInts(set.coordIndex, {0, 1, 2, 3});
    set.buildShell(traversal);
    GShell* built = set.getShell();
    ASSERT_NE(built, nullptr);

    // Same count moved: kept, vertices replaced.
    const std::vector<Point3<float>> moved = {{5, 5, 5}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    coordinate().point.setValues(4, moved.data());
    // There is no build call between the change and this check: the set hears of the new points
    // and swaps the vertices inside the existing shell.
    EXPECT_EQ(set.getShell(), built);
    EXPECT_EQ(built->vertices[0].x, 5.0f);

    // Fewer points than the indexes reach: dropped for a rebuild.
    points(2);
    EXPECT_EQ(set.getShell(), nullptr);
}

// A build inside a static group must leave the index lists and the points as they were, because a
// later rebuild has nothing else to work from.
TEST_F(LineSetBuild, StaticGroupBuildKeepsTheIndexLists)
{
    GvNodeHandle hold(new GvIndexedLineSet);
    auto& set = static_cast<GvIndexedLineSet&>(*hold);
    set.coord.setValue(&points(4));
    setInts(set.coordIndex, {0, 1, 2, -1, 3, 0});
    setInts(set.colorIndex, {0, 1});
    set.colorPerVertex.setValue(false);
    set.color.setValue(&colours({1, 0, 0, 0, 1, 0}));
    traversal.inStaticGroup = true;
    ASSERT_EQ(set.buildShell(traversal), 1);
    // A copy, because the shell it comes from is dropped before the comparison at the end.
    const std::vector<int32_t> first = faceList(*set.getShell());
    EXPECT_EQ(set.coordIndex.getCount(), 6);
    EXPECT_EQ(set.colorIndex.getCount(), 2);
    EXPECT_EQ(coordinate().point.getCount(), 4);
    // A later change drops the shell; the rebuild finds the same data.
    set.fieldChanged(&set.colorPerVertex);
    EXPECT_EQ(set.getShell(), nullptr);
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_EQ(faceList(*set.getShell()), first);
}

}  // namespace
