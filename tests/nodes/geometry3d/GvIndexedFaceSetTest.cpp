/*
 * Checks how an indexed face set turns its fields into a shell, and how later field changes,
 * drawing and picking treat that shell. With FaceSetBuild a test fills points and indexes through
 * makeSet, sets further fields, builds, and reads the shell or the recorded warnings. Two kinds of
 * shell can result: a plain one whose faces index the coordinates directly, and a GShellI whose
 * faces index tuples of vertex, normal, colour and texture indexes; rtCast tells them apart. The
 * set keeps its shell until a change it cannot apply in place, or another build, replaces it.
 */
#include "nodes/geometry3d/GvIndexedFaceSet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

using testsupport::RecordingReporter;

// Five points: a unit square in z = 0 and one point above it.
const std::vector<Point3<float>> kFivePoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}};

class FaceSetBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.reporter = &reporter;
        traversal.browser = &services;
    }

    // Braced lists arrive here and go on to the vector overload, an empty pair of braces included.
    GvIndexedFaceSet& makeSet(const std::vector<Point3<float>>& points, std::initializer_list<int32_t> index)
    {
        return makeSet(points, std::vector<int32_t>(index));
    }
    GvIndexedFaceSet& makeSet(const std::vector<Point3<float>>& points, const std::vector<int32_t>& values)
    {
        // The same coordinate node is refilled on every call, so a test can call makeSet in a
        // loop. Other fields of the set keep their last values.
        auto& coordinate = static_cast<GvCoordinate&>(*coordHold);
        coordinate.point.setValues(static_cast<int32_t>(points.size()), points.data());
        set().coord.setValue(coordHold.get());
        set().coordIndex.setValues(static_cast<int32_t>(values.size()), values.data());
        return set();
    }

    GvIndexedFaceSet& set() { return static_cast<GvIndexedFaceSet&>(*setHold); }
    // For tests that expect a shell, since the result is dereferenced; tests expecting none call
    // buildShell themselves. The reference holds only until the shell is rebuilt or dropped.
    GShell& built()
    {
        set().buildShell(traversal);
        EXPECT_NE(set().getShell(), nullptr);
        return *set().getShell();
    }
    // Returns each face as its corner count followed by its corner numbers. These are tuple
    // numbers for a GShellI and coordinate indexes for a plain shell.
    std::vector<int32_t> faceList(GShell& shell)
    {
        Array<int32_t> list;
        shell.getFaceList(list);
        return std::vector<int32_t>(list.begin(), list.end());
    }

    RecordingReporter reporter;
    RecordingBrowserServices services;
    GTraversal traversal;
    GvNodeHandle setHold{new GvIndexedFaceSet};
    GvNodeHandle coordHold{new GvCoordinate};
};

TEST_F(FaceSetBuild, ShortFaceIsDroppedWithItsPositionAndTheRestKept)
{
    // The first face has only the corners 0 and 1. The list position 2 named in the warning is
    // that of the -1 which closes it.
    makeSet(kFivePoints, {0, 1, -1, 2, 3, 4, -1});
    GShell& shell = built();
    EXPECT_EQ(shell.getFaceCount(), 1);
    EXPECT_TRUE(rtCast<GShellI>(&shell) != nullptr);
    const auto list = faceList(shell);
    // One count and three corners: the short face leaves no trace in the list, not even an empty
    // entry.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], 3);
    ASSERT_EQ(reporter.warnings().size(), 1u) << reporter.all();
    EXPECT_EQ(reporter.warnings()[0],
              L"IndexedFaceSet: face 0 has only 2 vertices at list position 2 number of coordinates 5\n");
}

TEST_F(FaceSetBuild, ManyShortFacesAreOneWarningAndOneCount)
{
    std::vector<int32_t> index;
    for (int32_t i = 0; i < 1100; ++i)
        index.insert(index.end(), {0, 1, -1});
    index.insert(index.end(), {2, 3, 4, -1});
    makeSet(kFivePoints, index);
    EXPECT_EQ(built().getFaceCount(), 1);
    // The first short face is described in full, and the other 1100 - 1 = 1099 are only counted. A
    // broken world therefore cannot flood the console.
    ASSERT_EQ(reporter.warnings().size(), 2u) << reporter.all();
    EXPECT_EQ(reporter.warnings()[1], L"1099 more IndexedFaceSet faces with fewer than three vertices\n");
}

TEST_F(FaceSetBuild, MutedReporterGetsNoWarnings)
{
    // Muting silences the messages only; the short face must still be dropped.
    reporter.setMuted(true);
    makeSet(kFivePoints, {0, 1, -1, 2, 3, 4, -1});
    EXPECT_EQ(built().getFaceCount(), 1);
    EXPECT_TRUE(reporter.warnings().empty());
}

TEST_F(FaceSetBuild, IndexPastTheCoordinatesIsSkippedAndTheFaceKeepsTheOthers)
{
    makeSet(kFivePoints, {0, 1, 5, 2, 3, -1, 0, 1, 4, -1});
    GShell& shell = built();
    EXPECT_EQ(shell.getFaceCount(), 2);
    // Five points allow indexes 0 to 4, so the 5 is passed over and the first face closes with the
    // four corners 0, 1, 2 and 3.
    EXPECT_EQ(faceList(shell)[0], 4);
    EXPECT_TRUE(reporter.saw(
        L"IndexedFaceSet: coordIndex value 5 at list position 2 exceedes max number of coordinates 5"));
}

TEST_F(FaceSetBuild, TooFewEntriesOrNoCoordinateBuildsNothing)
{
    // No coordinate node gives -1, while a list too short for a face gives 0. Neither leaves a
    // shell behind.
    EXPECT_EQ(set().buildShell(traversal), -1);
    EXPECT_EQ(set().getShell(), nullptr);
    makeSet(kFivePoints, {0, 1});
    EXPECT_EQ(set().buildShell(traversal), 0);
    EXPECT_EQ(set().getShell(), nullptr);
}

TEST_F(FaceSetBuild, ManyFacesOnOnePositionBuildUnlessTheBrowserIsStopping)
{
    // Every face brings its own normal: each corner is a new tuple at one of three coordinates.
    constexpr int32_t kFaces = 20000;
    std::vector<int32_t> index;
    for (int32_t face = 0; face < kFaces; ++face)
        index.insert(index.end(), {0, 1, 2, -1});
    makeSet({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    set().coordIndex.setValues(static_cast<int32_t>(index.size()), index.data());
    // Each of the three coordinates ends up with 20000 tuples. A merge that compared every new
    // corner with all earlier ones at its coordinate would need about 600 million comparisons
    // here.
    GShell& shell = built();
    EXPECT_EQ(shell.getFaceCount(), kFaces);
    ASSERT_TRUE(rtCast<GShellI>(&shell) != nullptr);
    EXPECT_EQ(shell.getVertexCount(), 3 * kFaces) << "one tuple per corner";

    // With the stop flag set the build gives up, and the shell from the build above is gone too,
    // not kept as a stale result.
    services.scriptStop.store(true);
    EXPECT_EQ(set().buildShell(traversal), 0);
    EXPECT_EQ(set().getShell(), nullptr);
}

TEST_F(FaceSetBuild, PlainShellDropsTheRepeatedClosingIndex)
{
    // Averaged normals (crease angle from 3.1 on) and no index lists: faces index the coordinates directly.
    makeSet(kFivePoints, {0, 1, 2, 0, -1});
    set().creaseAngle.setValue(3.2f);
    GShell& shell = built();
    EXPECT_EQ(rtCast<GShellI>(&shell), nullptr);
    // The fourth index repeats the first and only closes the outline, so three corners remain.
    EXPECT_EQ(faceList(shell), (std::vector<int32_t>{3, 0, 1, 2}));
}

TEST_F(FaceSetBuild, NormalsPerFaceGiveEachFaceOneNormalIndex)
{
    makeSet(kFivePoints, {0, 1, 2, -1, 0, 2, 3, -1});
    set().normalPerVertex.setValue(false);
    auto* shell = rtCast<GShellI>(&built());
    ASSERT_NE(shell, nullptr);
    // The faces share coordinates 0 and 2, but their normal indexes 0 and 1 differ, so no corner
    // merges and 2 x 3 tuples remain.
    ASSERT_EQ(shell->tuples.getCount(), 6);
    for (int32_t t = 0; t < 3; ++t)
        EXPECT_EQ(shell->tuples[t].normal, 0);
    for (int32_t t = 3; t < 6; ++t)
        EXPECT_EQ(shell->tuples[t].normal, 1);
    // The flag marks the shell as flat shaded, to go with its single normal per face.
    EXPECT_NE(shell->attributes & GShell::kAttributeFlat, 0u);
}

TEST_F(FaceSetBuild, CreaseAngleDecidesWhetherAFoldSharesNormals)
{
    // Two faces folded by 90 degrees along the edge 1-3.
    const std::vector<Point3<float>> fold = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}};
    struct Case {
        float crease;
        int32_t tuples;
    };
    // The fold measures about 1.57 radians. A crease angle of 0.5 is below that, so both quads
    // keep their own four corners, 8 in all. With 2.0 the two corners on the shared edge merge and
    // 6 remain. Both angles stay below 3.1, so the shell is an indexed one in either case.
    for (const Case c : {Case{0.5f, 8}, Case{2.0f, 6}}) {
        SCOPED_TRACE(c.crease);
        makeSet(fold, {0, 1, 3, 2, -1, 1, 4, 5, 3, -1});
        set().creaseAngle.setValue(c.crease);
        auto* shell = rtCast<GShellI>(&built());
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->tuples.getCount(), c.tuples);
    }
}

TEST_F(FaceSetBuild, ShortTextureCoordinatesRepeatCyclicallyWithTheNodeNamed)
{
    makeSet(kFivePoints, {0, 1, 4, -1, 1, 2, 4, -1});
    set().creaseAngle.setValue(3.2f);
    GvNodeHandle texHold(new GvTextureCoordinate);
    auto& tex = static_cast<GvTextureCoordinate&>(*texHold);
    tex.setName(L"TC");
    // Two pairs of s and t; the count passed below is in floats, hence 4.
    const float ab[] = {0.0f, 0.0f, 1.0f, 0.5f};
    tex.point.setValue(4, ab);
    set().texCoord.setValue(texHold.get());
    GShell& shell = built();
    // One entry for each corner of the two triangles. Entry i takes source pair i modulo 2, so s
    // runs 0, 1, 0, 1, 0, 1. The 5 in the warning is the number of coordinates.
    ASSERT_EQ(shell.texCoords[0].getCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(shell.texCoords[0][i].x, i % 2 == 0 ? 0.0f : 1.0f) << i;
    EXPECT_TRUE(reporter.saw(L"IndexedFaceSet TC: to few texture coordinates 2  Required : 5"));
}

TEST_F(FaceSetBuild, ColoursPerFaceWithoutIndexBindTheFaceNumber)
{
    makeSet(kFivePoints, {0, 1, 2, -1, 0, 2, 3, -1});
    GvNodeHandle colorHold(new GvColor);
    const float colours[] = {1, 0, 0, 0, 1, 0};
    static_cast<GvColor&>(*colorHold).color.setValue(6, colours);
    set().color.setValue(colorHold.get());
    set().colorPerVertex.setValue(false);
    set().creaseAngle.setValue(3.2f);
    // A crease angle of 3.2 alone would give a plain shell. Colours bound to faces cannot be
    // reached through coordinate indexes, so tuples are needed all the same.
    auto* shell = rtCast<GShellI>(&built());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->tuples[0].color, 0);
    // Tuple 3 opens the second face and so carries face number 1 as its colour.
    EXPECT_EQ(shell->tuples[3].color, 1);
    EXPECT_EQ(shell->colors.getCount(), 2);
}

TEST_F(FaceSetBuild, GivenNormalsSurviveTheShellUpdate)
{
    makeSet(kFivePoints, {0, 1, 2, 3, -1});
    set().creaseAngle.setValue(3.2f);
    GvNodeHandle normalHold(new GvNormal);
    // These normals point to -z, while normals computed from this counter-clockwise square would
    // point to +z. If the update computed new ones, the sign would show it.
    std::vector<Point3<float>> up(5, Point3<float>{0, 0, -1});
    static_cast<GvNormal&>(*normalHold).vector.setValues(5, up.data());
    set().normal.setValue(normalHold.get());
    GShell& shell = built();
    shell.update();
    const PointArray& normals = shell.getNormals();
    // All five given normals are kept, including that of the fifth point, which no face uses.
    ASSERT_EQ(normals.getCount(), 5);
    EXPECT_FLOAT_EQ(normals[0].z, -1.0f);
}

TEST_F(FaceSetBuild, CcwFalseTurnsComputedNormalsAndKeepsGivenOnes)
{
    // Two triangles of the unit square, counter-clockwise about +z: the front with ccw TRUE. With ccw FALSE the
    // front is the clockwise side, so computed normals point to -z; given normals (+z) stay as given. On every
    // path: plain or indexed, faceted, smoothed by crease angle, averaged, per vertex or per face, and after
    // the vertices move.
    struct Case {
        const char* path;
        float crease;
        bool given;
        bool perVertex;
    };
    const Case cases[] = {
        {"faceted", 0.0f, false, true},         {"crease groups", 1.0f, false, true},
        {"averaged", 3.2f, false, true},        {"faceted, per face", 1.0f, false, false},
        {"given per vertex", 1.0f, true, true}, {"given per face", 1.0f, true, false},
    };
    const std::vector<Point3<float>> square(kFivePoints.begin(), kFivePoints.begin() + 4);
    GvNodeHandle normalHold(new GvNormal);
    const std::vector<Point3<float>> up(4, Point3<float>{0, 0, 1});
    static_cast<GvNormal&>(*normalHold).vector.setValues(4, up.data());
    for (const Case& c : cases) {
        for (const bool ccw : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.path << (ccw ? ", ccw TRUE" : ", ccw FALSE"));
            makeSet(square, {0, 1, 2, -1, 0, 2, 3, -1});
            set().ccw.setValue(ccw);
            set().creaseAngle.setValue(c.crease);
            set().normalPerVertex.setValue(c.perVertex);
            set().normal.setValue(c.given ? normalHold.get() : nullptr);
            // Only computed normals follow ccw: the expected z is -1 just when none are given and
            // ccw is FALSE.
            const float expected = c.given || ccw ? 1.0f : -1.0f;
            for (const bool moved : {false, true}) {
                if (moved) {
                    std::vector<Point3<float>> points = square;
                    // The corner moves within the plane z = 0, and both triangles stay
                    // counter-clockwise, so the expected sign is the same as before the move.
                    points[2] = {2, 2, 0};
                    static_cast<GvCoordinate&>(*coordHold).point.setValues(4, points.data());
                }
                // The second pass must take the shell that is already there. Calling built again
                // would test a fresh shell and not the update after the move.
                GShell& shell = moved ? *set().getShell() : built();
                shell.update();
                shell.getNormals();
                for (int32_t v = 0; v < shell.getVertexCount(); ++v) {
                    // Read through the vertex record, so that one check fits plain and indexed
                    // shells alike, whatever their normals are bound to.
                    ShellVertexRecord record{};
                    shell.getVertexRecord(v, record);
                    EXPECT_NEAR(record.normal.z, expected, 1e-5f) << "vertex " << v << (moved ? ", moved" : "");
                }
            }
        }
    }
}

TEST_F(FaceSetBuild, CoordinateChangesUpdateTheShellAndIndexChangesRebuildIt)
{
    makeSet(kFivePoints, {0, 1, 2, 3, -1});
    set().creaseAngle.setValue(3.2f);
    GShell* shell = &built();
    std::vector<Point3<float>> moved = kFivePoints;
    moved[0] = {-1, -1, 0};
    static_cast<GvCoordinate&>(*coordHold).point.setValues(5, moved.data());
    // The same pointer shows that moving points did not rebuild the shell, and the next line that
    // it did take over the new position.
    ASSERT_EQ(set().getShell(), shell);
    EXPECT_FLOAT_EQ(shell->vertices[0].x, -1.0f);

    // The set_coordIndex event replaces the list, and the shell goes with it.
    GvMFInt32 event;
    const int32_t index[] = {0, 1, 2, -1};
    event.setValues(4, index);
    set().setIndexList<GvIndexedFaceSet, &GvIndexedFaceSet::coordIndex>(&event);
    EXPECT_EQ(set().coordIndex.getCount(), 4);
    // The old faces no longer fit the new list, so the shell is dropped at once and comes back
    // only with the next build.
    EXPECT_EQ(set().getShell(), nullptr);
}

TEST_F(FaceSetBuild, ConcaveFacesAreCutIntoTrianglesThatKeepTheirNormals)
{
    // An L-shaped hexagon, and a star whose inner corners stand out of the plane of its tips, on the indexed
    // (faceted) and on the plain (averaged normals) path. Every vertex keeps a normal towards +z: a zero
    // normal draws the face black under any light.
    const std::vector<Point3<float>> ell = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    const std::vector<Point3<float>> star = {{0, 1.4f, 0},       {-0.35f, 0.45f, 0.2f}, {-1.3f, 0.4f, 0},
                                             {-0.55f, -0.2f, 0.2f}, {-0.8f, -1.2f, 0},   {0, -0.55f, 0.2f},
                                             {0.8f, -1.2f, 0},     {0.55f, -0.2f, 0.2f}, {1.3f, 0.4f, 0},
                                             {0.35f, 0.45f, 0.2f}};
    // An angle of 0 takes the faceted path with tuples, 3.2 the averaged one without them.
    for (const float crease : {0.0f, 3.2f}) {
        for (const bool isStar : {false, true}) {
            SCOPED_TRACE(testing::Message() << "crease " << crease << (isStar ? " star" : " L"));
            if (isStar)
                makeSet(star, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1});
            else
                makeSet(ell, {0, 1, 2, 3, 4, 5, -1});
            set().creaseAngle.setValue(crease);
            set().convex.setValue(false);
            GShell& shell = built();
            // A simple polygon with n corners is cut into n - 2 triangles: 10 - 2 = 8 for the star
            // and 6 - 2 = 4 for the L.
            EXPECT_EQ(shell.getFaceCount(), isStar ? 8 : 4);
            EXPECT_NE(shell.attributes & GShell::kAttributeAllTriangles, 0u);
            shell.getNormals();
            for (int32_t v = 0; v < shell.getVertexCount(); ++v) {
                ShellVertexRecord record{};
                shell.getVertexRecord(v, record);
                EXPECT_NEAR(record.normal.length(), 1.0f, 1e-4f) << "vertex " << v;
                // For a unit normal this allows a tilt of about 26 degrees from +z, enough for the
                // raised inner corners of the star but not for a triangle cut with the wrong
                // winding.
                EXPECT_GT(record.normal.z, 0.9f) << "vertex " << v;
            }
        }
    }
}

TEST_F(FaceSetBuild, DrawingCullsBySolidAndWindsByCcw)
{
    makeSet(kFivePoints, {0, 1, 2, 3, -1});
    set().ccw.setValue(false);
    RecordingRenderState state;
    GglRenderTraversal render(&state);
    render.initStacks();
    // No camera is set here, so the view must not be able to cull the set before it reaches the
    // state.
    render.viewCulling = false;
    render.browser = &services;
    set().doRender(render);
    // Culling is on because solid was left at its default TRUE. Since ccw is FALSE, the clockwise
    // side is the one to keep.
    EXPECT_TRUE(state.cullFaces);
    EXPECT_TRUE(state.frontClockwise);

    set().solid.setValue(false);
    set().doRender(render);
    EXPECT_FALSE(state.cullFaces);
}

TEST_F(FaceSetBuild, ChildNodesGoToTheirFields)
{
    GvNodeHandle coordinate(new GvCoordinate);
    GvNodeHandle colours(new GvColor);
    GvNodeHandle texture(new GvTextureCoordinate);
    GvNodeHandle other(new GvIndexedFaceSet);
    EXPECT_TRUE(set().addChild(coordinate.get()));
    EXPECT_TRUE(set().addChild(colours.get()));
    EXPECT_TRUE(set().addChild(texture.get()));
    // A geometry node fits none of the set's fields and is refused, while the three children
    // before it are sorted by their type.
    EXPECT_FALSE(set().addChild(other.get()));
    EXPECT_EQ(set().coord.getValue(), coordinate.get());
    EXPECT_EQ(set().color.getValue(), colours.get());
    EXPECT_EQ(set().texCoord.getValue(), texture.get());
}

TEST_F(FaceSetBuild, ColourChangesApplyInPlaceOrRebuildAShellThatCannotTakeThem)
{
    makeSet(kFivePoints, {0, 1, 2, -1, 0, 2, 3, -1});
    GvNodeHandle colorHold(new GvColor);
    auto& colours = static_cast<GvColor&>(*colorHold);
    // Five colours, one for each point. The offsets used below pick from this array: five + 3 is
    // green and five + 6 is blue.
    const float five[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1};
    colours.color.setValue(15, five);
    set().color.setValue(colorHold.get());

    // Built for OpenGL the faceted set is flattened from its tuples, so a colour change rebuilds it; the
    // rebuilt shell keeps its tuples and takes the next change in place.
    RecordingRenderState state;
    GglRenderTraversal render(&state);
    render.browser = &services;
    set().buildShell(render);
    ASSERT_NE(set().getShell(), nullptr);
    // The flattened shell has no tuples left to say which corners used colour 0, so the change
    // below cannot be applied to it and drops it.
    EXPECT_EQ(rtCast<GShellI>(set().getShell()), nullptr);
    colours.color.set1Value(0, five + 3);
    EXPECT_EQ(set().getShell(), nullptr);
    set().buildShell(render);
    GShell* kept = set().getShell();
    // After that first change the next build keeps the tuples, although it is for the same OpenGL
    // traversal.
    ASSERT_NE(rtCast<GShellI>(kept), nullptr);
    colours.color.set1Value(0, five + 6);
    // The shell must be the very same object this time, and its colour 0 must have turned blue.
    ASSERT_EQ(set().getShell(), kept);
    EXPECT_FLOAT_EQ(kept->colors[0].z, 1.0f);
}

TEST_F(FaceSetBuild, AnIndexedShellIsPickedAtItsTuplesPositions)
{
    // The face uses the last three points; its tuples are numbered 0 to 2.
    const std::vector<Point3<float>> points = {{9, 9, -5}, {8, 9, -5}, {9, 8, -5}, {0, 0, -5}, {1, 0, -5}, {0, 1, -5}};
    makeSet(points, {3, 4, 5, -1});
    const int32_t texIndex[] = {0, 0, 0, -1};
    set().texCoordIndex.setValues(4, texIndex);

    GRaySelectTraversal picker;
    picker.initStacks();
    // At x = y = 0.25 the ray passes inside the triangle, since 0.25 + 0.25 is less than 1, and
    // meets it at z = -5.
    picker.setRay({0.25f, 0.25f, 0.0f}, {0.25f, 0.25f, -10.0f});
    set().traverse(picker);
    // No build was asked for in this test, so the pick traversal must have made the shell itself.
    ASSERT_NE(rtCast<GShellI>(set().getShell()), nullptr);
    ASSERT_EQ(picker.hits.size(), 1u);
    EXPECT_FLOAT_EQ(picker.hits[0].point.z, -5.0f);
}

}  // namespace
