/*
 * Checks how the triangle set nodes turn points, counts and index lists into a shell, and what
 * they report on bad input. A test makes a set through the fixture, fills its fields, calls
 * buildShell() and compares the shell's faces as coordinate indexes. Warnings travel from the
 * traversal through the browser services into a recording reporter. Later tests cover shells
 * changed in place, builds inside a static group, and rendering into a recording state in place of
 * a real device.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/rendering/VertexSetTestSupport.h"
#include "nodes/rendering/GvIndexedTriangleFanSet.h"
#include "nodes/rendering/GvIndexedTriangleSet.h"
#include "nodes/rendering/GvIndexedTriangleStripSet.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/rendering/GvTriangleFanSet.h"
#include "nodes/rendering/GvTriangleSet.h"
#include "nodes/rendering/GvTriangleStripSet.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GTraversal.h"

namespace {

using vertexsettest::setInts;
using testsupport::RecordingReporter;
using Triangle = std::tuple<int32_t, int32_t, int32_t>;

// The shell's triangles as coordinate indexes.
std::vector<Triangle> trianglesOf(const GShell& shell)
{
    // The face numbers of an indexed shell are positions in tuples and have to be mapped back to
    // coordinate indexes. Those of a plain shell are coordinate indexes already.
    const auto* indexed = rtCast<GShellI>(&shell);
    auto coordinate = [&](int32_t v) { return indexed != nullptr ? indexed->tuples[v].vertex : v; };
    std::vector<Triangle> out;
    // Each face takes four entries, its vertex count and then three vertices, as in {3, 0, 1, 2,
    // 3, 1, 3, 2}. The step of 4 holds only while every count is 3, which the check in the loop
    // confirms. An incomplete tail is left out.
    for (int32_t i = 0; i + 3 < shell.faces.getCount(); i += 4) {
        EXPECT_EQ(shell.faces[i], 3);
        out.emplace_back(coordinate(shell.faces[i + 1]), coordinate(shell.faces[i + 2]),
                         coordinate(shell.faces[i + 3]));
    }
    return out;
}

// Holds one set and one Coordinate node at a time, together with the traversal that buildShell()
// needs. The reporter is not cleared between blocks of a test, so a test that compares the whole
// warning list must call reporter.clear() first.
class TriangleSetBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // buildShell() gets only the traversal, so its warnings reach the reporter through
        // traversal.browser. Both links are plain pointers to members of this fixture.
        services.reporter = &reporter;
        traversal.browser = &services;
    }

    // n points on a zig-zag in z = 0.
    GvCoordinate& points(int32_t n)
    {
        // Integer division gives x and the remainder y: (0,0), (0,1), (1,0), (1,1), (2,0).
        // Triangle 0, 1, 2 therefore turns clockwise seen from +z, which the signs of the computed
        // normals below depend on.
        std::vector<Point3<float>> p;
        for (int32_t i = 0; i < n; ++i)
            p.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0.0f});
        auto& node = static_cast<GvCoordinate&>(*coordHold);
        node.point.setValues(n, p.data());
        return node;
    }

    // Replaces the set held in setHold, so a reference from an earlier make() must not be used
    // after the next one. The Coordinate node is shared: its points are overwritten for the new
    // set, not added to.
    template <class Set>
    Set& make(int32_t pointCount)
    {
        setHold.set(new Set);
        auto& set = static_cast<Set&>(*setHold);
        set.coord.setValue(&points(pointCount));
        return set;
    }

    RecordingReporter reporter;
    RecordingBrowserServices services;
    GTraversal traversal;
    GvNodeHandle setHold;
    GvNodeHandle coordHold{new GvCoordinate};
};

TEST_F(TriangleSetBuild, TrianglesOfEachClass)
{
    {
        // The first strip takes points 0 to 3. Its second triangle is {1, 3, 2} and not {1, 2, 3},
        // because every other triangle of a strip has to swap two vertices to keep the same
        // winding. The second strip starts at point 4.
        auto& set = make<GvTriangleStripSet>(7);
        setInts(set.stripCount, {4, 3});
        ASSERT_EQ(set.buildShell(traversal), 1);
        EXPECT_EQ(trianglesOf(*set.getShell()), (std::vector<Triangle>{{0, 1, 2}, {1, 3, 2}, {4, 5, 6}}));
    }
    {
        // A short strip is reported and uses no points.
        auto& set = make<GvTriangleStripSet>(3);
        // There are only three points, so {0, 1, 2} can come out only if the short strip left the
        // start at point 0.
        setInts(set.stripCount, {2, 3});
        ASSERT_EQ(set.buildShell(traversal), 1);
        EXPECT_EQ(trianglesOf(*set.getShell()), (std::vector<Triangle>{{0, 1, 2}}));
        EXPECT_TRUE(reporter.saw(L"TriangleStripSet: to few vertices 2 Required:3"));
    }
    {
        auto& set = make<GvTriangleFanSet>(5);
        // The first fan uses all five points and makes three triangles around point 0. Nothing is
        // left for the second fan, which is reported without losing the first.
        setInts(set.fanCount, {5, 3});
        ASSERT_EQ(set.buildShell(traversal), 1);
        EXPECT_EQ(trianglesOf(*set.getShell()), (std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
        EXPECT_TRUE(reporter.saw(L"TriangleFanSet: more vertexs in fanCount than in coord field"));
    }
    {
        reporter.clear();
        // Seven points make two triangles and leave point 6 over. The number required in the
        // message is the next multiple of three, 9.
        auto& set = make<GvTriangleSet>(7);
        ASSERT_EQ(set.buildShell(traversal), 1);
        EXPECT_EQ(trianglesOf(*set.getShell()), (std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}));
        EXPECT_EQ(reporter.warnings(), std::vector<std::wstring>{L"TriangleSet: to few vertexs 7 Required:9\n"});
    }
    {
        reporter.clear();
        auto& set = make<GvIndexedTriangleSet>(5);
        // Index 9 is out of range for five points and costs the whole triangle {0, 1, 9}. The list
        // is still read in threes, so {2, 3, 4} is unaffected.
        setInts(set.index, {0, 1, 9, 2, 3, 4});
        ASSERT_EQ(set.buildShell(traversal), 1);
        EXPECT_EQ(trianglesOf(*set.getShell()), (std::vector<Triangle>{{2, 3, 4}}));
        const std::wstring report =
            L"IndexedTriangleSet: index value 9 at list position 2 exceedes max number of coordinates 5\n";
        // The complete list is compared, so the number of reports counts as well: the one bad
        // value gives the same text twice.
        EXPECT_EQ(reporter.warnings(), (std::vector<std::wstring>{report, report}));
    }
    {
        auto& set = make<GvIndexedTriangleStripSet>(7);
        // The -1 ends the first strip. The second triangle comes out as {2, 1, 3}, where the class
        // without indexes gives {1, 3, 2}: the winding is the same but the first vertex differs,
        // and the tuple comparison tells them apart.
        setInts(set.index, {0, 1, 2, 3, -1, 4, 5, 6});
        ASSERT_EQ(set.buildShell(traversal), 1);
        EXPECT_EQ(trianglesOf(*set.getShell()), (std::vector<Triangle>{{0, 1, 2}, {2, 1, 3}, {4, 5, 6}}));
    }
    {
        // A bad later value is skipped; the fan goes on.
        auto& set = make<GvIndexedTriangleFanSet>(5);
        // With 8 skipped, 3 joins the last good value 2 and gives {0, 2, 3}. The second fan has
        // the single index 4 and makes nothing.
        setInts(set.index, {0, 1, 2, 8, 3, -1, 4});
        ASSERT_EQ(set.buildShell(traversal), 1);
        EXPECT_EQ(trianglesOf(*set.getShell()), (std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}}));
    }
}

TEST_F(TriangleSetBuild, MinimumsBuildNothing)
{
    // stripCount is left empty here, so even seven points give no strip.
    EXPECT_EQ(make<GvTriangleStripSet>(7).buildShell(traversal), 0);
    EXPECT_EQ(make<GvTriangleSet>(2).buildShell(traversal), 0);
    auto& indexed = make<GvIndexedTriangleSet>(5);
    setInts(indexed.index, {0, 1});
    EXPECT_EQ(indexed.buildShell(traversal), 0);
    // A build that returns 0 leaves no shell behind.
    EXPECT_EQ(indexed.getShell(), nullptr);
}

TEST_F(TriangleSetBuild, ShadingAndNormals)
{
    // Without a Normal node: indexed classes flat, the others smooth.
    auto& indexed = make<GvIndexedTriangleSet>(3);
    setInts(indexed.index, {0, 1, 2});
    indexed.buildShell(traversal);
    EXPECT_NE(indexed.getShell()->attributes & GShell::kAttributeFlat, 0u);
    auto& plain = make<GvTriangleSet>(3);
    plain.buildShell(traversal);
    EXPECT_EQ(plain.getShell()->attributes & GShell::kAttributeFlat, 0u);

    // The Normal node's vectors are used as given, also with ccw FALSE.
    GvNodeHandle normalHold(new GvNormal);
    auto& normals = static_cast<GvNormal&>(*normalHold);
    const std::vector<Point3<float>> up(3, Point3<float>{0, 0, 1});
    normals.vector.setValues(3, up.data());
    plain.normal.setValue(normalHold.get());
    plain.ccw.setValue(false);
    plain.buildShell(traversal);
    // The given vectors point to +z although the triangle is clockwise about +z. A build that
    // turned them to suit ccw or the winding would show up in the sign of z.
    ASSERT_EQ(plain.getShell()->normals.getCount(), 3);
    EXPECT_EQ(plain.getShell()->normals[0].z, 1.0f);
    EXPECT_FALSE(plain.isCcw());

    // Too few normals: reported, computed instead, out of the front face. The triangle turns clockwise about
    // +z: its front with ccw FALSE, its back with ccw TRUE.
    normals.vector.setValues(2, up.data());
    plain.buildShell(traversal);
    EXPECT_TRUE(reporter.saw(L"TriangleSet: to few vertex normals 2  Required : 3"));
    EXPECT_FLOAT_EQ(plain.getShell()->getNormals()[0].z, 1.0f);
    plain.ccw.setValue(true);
    plain.buildShell(traversal);
    EXPECT_FLOAT_EQ(plain.getShell()->getNormals()[0].z, -1.0f);
    // The same check for the flat class, through face normals. The edges (0,1,0) and (1,0,0) have
    // a cross product with z = 0*0 - 1*1 = -1, which is the normal for ccw TRUE; ccw FALSE turns
    // it to +1.
    auto& flat = make<GvIndexedTriangleSet>(3);
    setInts(flat.index, {0, 1, 2});
    for (const bool ccw : {true, false}) {
        flat.ccw.setValue(ccw);
        flat.buildShell(traversal);
        EXPECT_FLOAT_EQ(flat.getShell()->getFaceNormals()[0].z, ccw ? -1.0f : 1.0f) << "flat, ccw " << ccw;
    }
}

TEST_F(TriangleSetBuild, TextureCoordinates)
{
    auto& set = make<GvTriangleSet>(5);
    GvNodeHandle texHold(new GvTextureCoordinate);
    auto& tex = static_cast<GvTextureCoordinate&>(*texHold);
    const float st[] = {0, 0, 1, 1};
    // Four floats make two pairs, too few for five points.
    tex.point.setValue(4, st);
    set.texCoord.setValue(texHold.get());
    ASSERT_EQ(set.buildShell(traversal), 1);
    ASSERT_EQ(set.getShell()->texCoords[0].getCount(), 6);
    // The array is filled up despite the shortage, and entry 5 has the x of the last pair given,
    // (1, 1).
    EXPECT_EQ(set.getShell()->texCoords[0][5].x, 1.0f);
    EXPECT_TRUE(reporter.saw(L"TriangleSet : to few texture coordinates 2  Required : 5"));

    // A MultiTextureCoordinate gives at most eight sets.
    GvNodeHandle multiHold(new GvMultiTextureCoordinate);
    auto& multi = static_cast<GvMultiTextureCoordinate&>(*multiHold);
    // One node appended ten times is enough, since coord keeps duplicates. Sets 0 to 7 are filled
    // and the last two entries are dropped.
    for (int32_t i = 0; i < 10; ++i)
        multi.coord.append(texHold.get());
    set.texCoord.setValue(multiHold.get());
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_EQ(set.getShell()->texCoordSetCount, 8u);
    EXPECT_EQ(set.getShell()->texCoords[7].getCount(), 5);
}

TEST_F(TriangleSetBuild, ChangesInPlaceAndRebuilds)
{
    auto& set = make<GvIndexedTriangleSet>(5);
    setInts(set.index, {0, 1, 2, 2, 3, 4});
    set.buildShell(traversal);
    // Kept only to compare addresses: an equal pointer later means the shell was changed in place
    // and not built again.
    GShell* built = set.getShell();
    ASSERT_NE(built, nullptr);

    // New points of the same count: the shell stays, its vertices change.
    std::vector<Point3<float>> moved(5, Point3<float>{1, 1, 0});
    moved[0] = {7, 7, 7};
    static_cast<GvCoordinate&>(*coordHold).point.setValues(5, moved.data());
    EXPECT_EQ(set.getShell(), built);
    EXPECT_EQ(built->vertices[0].x, 7.0f);

    // A new index list: same shell, new faces.
    setInts(set.index, {4, 3, 2});
    // The set has to be told about its own index list here, while a change in the Coordinate
    // reaches it without a call from the test.
    set.fieldChanged(&set.index);
    EXPECT_EQ(set.getShell(), built);
    EXPECT_EQ(trianglesOf(*built), (std::vector<Triangle>{{4, 3, 2}}));

    // Fewer points than the faces reach (the Coordinate tells its parent): rebuilt on next use.
    points(3);
    // The faces still ask for index 4 while the points now end at 2. From here on built must not
    // be read.
    EXPECT_EQ(set.getShell(), nullptr);
}

TEST_F(TriangleSetBuild, StaticGroupBuildKeepsIndexAndTexturePoints)
{
    auto& set = make<GvIndexedTriangleSet>(4);
    setInts(set.index, {0, 1, 2, 0, 2, 3});
    GvNodeHandle texHold(new GvTextureCoordinate);
    const float st[] = {0, 0, 1, 0, 1, 1, 0, 1};
    static_cast<GvTextureCoordinate&>(*texHold).point.setValue(8, st);
    set.texCoord.setValue(texHold.get());
    // Has to be set before the build, which reads it from the traversal.
    traversal.inStaticGroup = true;
    ASSERT_EQ(set.buildShell(traversal), 1);
    // A copy, because the second build may replace the shell it was read from.
    const auto first = trianglesOf(*set.getShell());
    EXPECT_EQ(set.index.getCount(), 6);
    EXPECT_EQ(static_cast<GvTextureCoordinate&>(*texHold).point.getCount(), 4);
    // Forces a second build from the fields. It can give the same triangles and four texture
    // points only if the first build left index and the TextureCoordinate filled.
    set.fieldChanged(&set.solid);
    ASSERT_EQ(set.buildShell(traversal), 1);
    EXPECT_EQ(trianglesOf(*set.getShell()), first);
    EXPECT_EQ(set.getShell()->texCoords[0].getCount(), 4);
}

TEST_F(TriangleSetBuild, RenderCullsAndQueuesRgba)
{
    auto& set = make<GvIndexedTriangleSet>(3);
    setInts(set.index, {0, 1, 2});
    set.ccw.setValue(false);
    RecordingRenderState state;
    GGvglRenderTraversal render(&state);
    render.initStacks();
    set.doRender(render);
    // ccw FALSE on the set reaches the render traversal as clockwise = 1.
    EXPECT_EQ(render.clockwise, 1);

    GvNodeHandle rgbaHold(new GvColorRGBA);
    // Three RGBA colours, each with alpha 0.5, so the set counts as transparent.
    const float rgba[] = {1, 0, 0, 0.5f, 1, 0, 0, 0.5f, 1, 0, 0, 0.5f};
    static_cast<GvColorRGBA&>(*rgbaHold).color.setValue(12, rgba);
    set.color.setValue(rgbaHold.get());
    // With sorting on, doRender() puts a transparent shell in the queue and draws nothing. Only
    // drawTransparentQueue() draws it, with blending.
    render.sortTransparent = 1;
    // Empties the record, so that only draws made from here on are counted.
    state.drawnShells.clear();
    EXPECT_EQ(set.doRender(render), GvGeometryNode::kQueuedTransparent);
    EXPECT_TRUE(state.drawnShells.empty());
    render.drawTransparentQueue(0);
    ASSERT_EQ(state.drawnShells.size(), 1u);
    EXPECT_TRUE(state.drawnShells[0].blending);
}

}  // namespace
