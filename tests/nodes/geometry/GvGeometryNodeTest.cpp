/*
 * These tests follow the life of the shell a geometry node caches: built on first use, reused,
 * dropped by a field change or an unload, then built again. A subclass counts its builds, while a
 * recording render state logs the drawn shells and supplies the answer that doRender passes back.
 * The fixture gives the render tests a camera and a prepared traversal; the unload, planarity and
 * preload tests set up what they need themselves.
 */
#include "nodes/geometry/GvGeometryNode.h"

#include <gtest/gtest.h>

#include "base/Matrix.h"
#include "geometry/GShell.h"
#include "traversal/GCamera.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GUnloadTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// A unit square at the given depth.
GShell* newSquare(float z)
{
    const Point3<float> points[] = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    const int32_t faces[] = {4, 0, 1, 2, 3};
    // The shell is returned as a bare pointer, so each caller gives it to a handle or a node
    // straight away.
    return new GShell(4, points, 5, faces);
}

// Builds a square on every buildShell call, so the tests see when the cached shell was dropped.
class SquareGeometry : public GvGeometryNode {
public:
    int32_t buildShell(GTraversal&) override
    {
        ++builds;
        built = newSquare(-5.0f);
        setShell(built);
        return 0;
    }
    int32_t builds = 0;
    GShell* built = nullptr;
};

// Looking from the origin along -z with a far distance of 10, this camera has the square at z = -5
// in view and one at z = 5 behind it.
GCamera lookingDownMinusZ()
{
    GCamera camera;
    camera.eye = {0.0f, 0.0f, 0.0f};
    camera.target = {0.0f, 0.0f, -1.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.windowWidth = 2.0;
    camera.windowHeight = 2.0;
    camera.nearDistance = 0.01;
    camera.farDistance = 10.0;
    return camera;
}

class GeometryRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        traversal.initStacks();
        traversal.setViewFrustum(&camera, 0);
        ++traversal.depth;
        // A 7 from doRender therefore shows that the shell reached the render state and that its
        // answer was passed back unchanged.
        renderState.drawShellAnswer = 7;
    }
    void TearDown() override { traversal.popAttributes(); }

    // The render state is declared before the traversal, which takes its address, so it is built
    // first and destroyed last.
    RecordingRenderState renderState;
    GglRenderTraversal traversal{&renderState};
    GCamera camera = lookingDownMinusZ();
};

TEST_F(GeometryRender, BuildsTheShellOnFirstUseAndReusesIt)
{
    GvNodeHandle hold(new SquareGeometry);
    auto& node = static_cast<SquareGeometry&>(*hold);
    EXPECT_EQ(node.doRender(traversal), 7);
    EXPECT_EQ(node.doRender(traversal), 7);
    // The second call draws the cached shell again: two draws, one build.
    EXPECT_EQ(node.builds, 1);
    EXPECT_EQ(renderState.drawnShells.size(), 2u);
}

TEST_F(GeometryRender, FieldChangesDropTheShellExceptMetadataAndTransparentQuality)
{
    GvNodeHandle hold(new SquareGeometry);
    auto& node = static_cast<SquareGeometry&>(*hold);
    node.doRender(traversal);

    // The flag is cleared first so that the check below shows whether the metadata change set it.
    node.clearFlag(GvNode::kInvalid);
    node.fieldChanged(&node.metadata);
    EXPECT_NE(node.getShell(), nullptr);
    EXPECT_FALSE(node.hasFlag(GvNode::kInvalid));

    node.fieldChanged(&node.useTransparentQuality);
    EXPECT_NE(node.getShell(), nullptr);
    // The node is marked for redrawing, yet the shell stays because its shape does not depend on
    // this field.
    EXPECT_TRUE(node.hasFlag(GvNode::kInvalid));

    node.fieldChanged(&node.solid);
    EXPECT_EQ(node.getShell(), nullptr);
    EXPECT_TRUE(node.isChanged());
    node.doRender(traversal);
    EXPECT_EQ(node.builds, 2);
}

TEST_F(GeometryRender, PlainNodeDrawsTheShellItWrapsAndNothingWithout)
{
    GvNodeHandle hold(new GvGeometryNode);
    auto& node = static_cast<GvGeometryNode&>(*hold);
    // The plain class has no shell of its own to build, so -1 reports that there was nothing to
    // draw.
    EXPECT_EQ(node.doRender(traversal), -1);

    GvNodeHandle shell(newSquare(-5.0f));
    node.setShell(static_cast<GShell*>(shell.get()));
    EXPECT_EQ(node.doRender(traversal), 7);
    EXPECT_EQ(renderState.drawnShells.size(), 1u);
    EXPECT_FALSE(node.isPrimitiveShell());
}

TEST_F(GeometryRender, ShellBehindTheViewerIsCulledUnlessCullingIsOff)
{
    GvNodeHandle hold(new GvGeometryNode);
    auto& node = static_cast<GvGeometryNode&>(*hold);
    GvNodeHandle shell(newSquare(5.0f));
    node.setShell(static_cast<GShell*>(shell.get()));

    // A culled shell answers -4, which sets it apart from the -1 of a node without a shell.
    EXPECT_EQ(node.doRender(traversal), -4);
    EXPECT_TRUE(renderState.drawnShells.empty());

    // Node and shell are unchanged, so the draw that now succeeds shows that culling alone held it
    // back.
    traversal.viewCulling = false;
    EXPECT_EQ(node.doRender(traversal), 7);
}

TEST(GeometryUnload, DropsTheShellSoTheNextUseRebuildsIt)
{
    GvNodeHandle hold(new SquareGeometry);
    auto& node = static_cast<SquareGeometry&>(*hold);
    RecordingRenderState renderState;
    GglRenderTraversal traversal(&renderState);
    traversal.initStacks();
    // No view frustum is set in this test, so culling is switched off to let the shell be drawn.
    traversal.viewCulling = false;
    node.doRender(traversal);

    GUnloadTraversal unload;
    EXPECT_EQ(node.doAction(unload), 1);
    EXPECT_EQ(node.getShell(), nullptr);
    node.doRender(traversal);
    EXPECT_EQ(node.builds, 2);
}

TEST(GeometryQueries, PlanarOnlyWithOneFaceOrAPlanarShell)
{
    GvNodeHandle hold(new GvGeometryNode);
    auto& node = static_cast<GvGeometryNode&>(*hold);
    EXPECT_FALSE(node.isPlanar());

    GvNodeHandle square(newSquare(-5.0f));
    node.setShell(static_cast<GShell*>(square.get()));
    EXPECT_TRUE(node.isPlanar());

    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Two triangles share the edge from point 0 to point 1; the first lies in the plane z = 0, the
    // second in y = 0. Each takes a count and three indices, 8 entries in all.
    const int32_t faces[] = {3, 0, 1, 2, 3, 0, 3, 1};
    GvNodeHandle bent(new GShell(4, points, 8, faces));
    node.setShell(static_cast<GShell*>(bent.get()));
    EXPECT_FALSE(node.isPlanar());
    // The faces are still bent: with the attribute set, the node goes by it and not by the points.
    static_cast<GShell&>(*bent).attributes |= GShell::kAttributePlanar;
    EXPECT_TRUE(node.isPlanar());
}

TEST(GeometryPreload, TheLoadPassBuildsTheShellOnlyWhenPreloading)
{
    GvNodeHandle hold(new SquareGeometry);
    auto& node = static_cast<SquareGeometry&>(*hold);
    GLoadInlinesTraversal load;
    load.initStacks();
    node.traverse(load);
    EXPECT_EQ(node.getShell(), nullptr);
    load.preloadInlines = true;
    node.traverse(load);
    // The second preloading pass finds the shell in place, so the count stays at 1.
    node.traverse(load);
    EXPECT_EQ(node.builds, 1);
    EXPECT_NE(node.getShell(), nullptr);
}

}  // namespace
