/*
 * Checks where a layer's rectangle lands in its parent and what a render traversal draws for it.
 * The first tests call the functions for the rectangle, the fit mode and the camera window
 * directly. The later ones share a fixture whose traversal writes to a recording render state:
 * they build a small node tree, traverse it and read back the recorded shells and calls, or the
 * layer's camera. Shapes are told apart by their vertex count, so a list such as 4, 3, 5 gives the
 * drawing order. Depending on the pass, a layer draws at once or is queued for drawLayers.
 */
#include "nodes/layering/GvLayer2D.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/GShell.h"
#include "nodes/environment/GvFog.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/layering/GvLayer3D.h"
#include "nodes/navigation/GvLayerPlacement.h"
#include "nodes/layering/GvLayerSet.h"
#include "nodes/layering/GvTransform2D.h"
#include "nodes/navigation/GvViewpoint.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "support/RecordingBrowserServices.h"
#include "vrml/GvPath.h"

namespace {

// With pixels set, only the size is in pixels. The translation stays a fraction of the parent, as
// in the last row of the table, where 0.5 of 640 x 480 gives the corner 320, 240.
struct RectCase {
    const char* name;
    Point2d<float> size;
    Point2d<float> translation;
    bool pixels;
    GRect expected;
};

TEST(LayerRect, IsPlacedInItsParent)
{
    const GRect window{0, 0, 640, 480};
    // A size of -1 takes the parent's whole side, while -0.25 takes a quarter, 160, and lays it to
    // the left of the translated edge: 0.5 * 640 - 160 = 160. A height of 0 copies the computed
    // width, so 0.5 * 640 = 320 serves for both.
    const RectCase cases[] = {
        {"default size fills the parent", {-1.0f, -1.0f}, {0.0f, 0.0f}, false, {0, 0, 640, 480}},
        {"half size in the middle", {0.5f, 0.5f}, {0.25f, 0.25f}, false, {160, 120, 320, 240}},
        {"zero height takes the width", {0.5f, 0.0f}, {0.0f, 0.0f}, false, {0, 0, 320, 320}},
        {"negative width flips left", {-0.25f, 0.5f}, {0.5f, 0.0f}, false, {160, 0, 160, 240}},
        {"pixels", {200.0f, 100.0f}, {0.5f, 0.5f}, true, {320, 240, 200, 100}},
    };
    for (const RectCase& c : cases) {
        GRect got;
        computeLayerRect(window, c.size, c.translation, c.pixels, got);
        EXPECT_EQ(got.x, c.expected.x) << c.name;
        EXPECT_EQ(got.y, c.expected.y) << c.name;
        EXPECT_EQ(got.width, c.expected.width) << c.name;
        EXPECT_EQ(got.height, c.expected.height) << c.name;
    }
}

TEST(LayerRect, OneOnlyTouchingTheClipRectangleIsCulled)
{
    GGvglRenderTraversal traversal;
    const GRect parent{0, 0, 640, 480};
    // The parent covers x from 0 up to but not including 640, so a rectangle starting at 640
    // shares no pixel with it.
    GRect touching{640, 0, 100, 100};
    EXPECT_EQ(placeLayerRect(traversal, parent, parent, touching), -4);
    // Spans x 600 to 700, of which 640 - 600 = 40 columns lie in the parent. The rectangle is cut
    // in place, so the caller sees the new width.
    GRect overlapping{600, 0, 100, 100};
    EXPECT_EQ(placeLayerRect(traversal, parent, parent, overlapping), 0);
    // Clamped to the parent.
    EXPECT_EQ(overlapping.width, 40);
}

TEST(LayerRect, ATileCullsLayersOutsideItAndKeepsTheRestUnclipped)
{
    struct Case {
        const char* name;
        GRect rect;
        bool clamp;
        int32_t result;
    };
    // The tile covers x 320 to 640 and y 0 to 240. A rectangle from 300 to 400 crosses its left
    // edge: with clampLayer set it is culled, without it it is kept whole.
    const Case cases[] = {
        {"inside", {400, 20, 100, 100}, true, 0},
        {"outside", {0, 0, 100, 100}, false, -4},
        {"across the edge, clamped", {300, 0, 100, 100}, true, -4},
        {"across the edge", {300, 0, 100, 100}, false, 0},
    };
    const GRect whole{0, 0, 640, 480};
    for (const Case& c : cases) {
        GGvglRenderTraversal traversal;
        traversal.renderingTile = true;
        const int32_t tile[4] = {320, 0, 320, 240};
        std::copy(std::begin(tile), std::end(tile), traversal.tileRect);
        traversal.clampLayer = c.clamp;
        GRect rect = c.rect;
        EXPECT_EQ(placeLayerRect(traversal, whole, whole, rect), c.result) << c.name;
        // In a tile the rectangle comes back as it went in, whether culled or kept.
        EXPECT_EQ(rect.x, c.rect.x) << c.name;
        EXPECT_EQ(rect.width, c.rect.width) << c.name;
    }
}

TEST(LayerRect, AspectModesAreExact)
{
    // The second argument is returned for a name that matches nothing. The match is case
    // sensitive, so the lower-case name at the end falls back to -1.
    EXPECT_EQ(layerFitMode(GString(L"FITX"), -1), GCamera::kFitModeFitX);
    EXPECT_EQ(layerFitMode(GString(L"FITY"), -1), GCamera::kFitModeFitY);
    EXPECT_EQ(layerFitMode(GString(L"FIT"), -1), GCamera::kFitModeFit);
    EXPECT_EQ(layerFitMode(GString(L"STRETCH"), -1), GCamera::kFitModeStretch);
    EXPECT_EQ(layerFitMode(GString(L"fitx"), -1), -1);
}

TEST(LayerRect, APixelWindowIsCentredOnTheRectangle)
{
    GCamera camera;
    // One window unit is one pixel here, so the 200 x 100 rectangle gives a 200 x 100 window. The
    // rectangle's offset of 320 does not enter the camera, whose target stays at x 0.
    setLayerWindow(camera, GRect{320, 240, 200, 100}, true, true, GCamera::kFitModeFitX);
    EXPECT_DOUBLE_EQ(camera.windowWidth, 200.0);
    EXPECT_DOUBLE_EQ(camera.windowHeight, 100.0);
    EXPECT_FLOAT_EQ(camera.target.x, 0.0f);
    EXPECT_TRUE(camera.pixelWindow);
    EXPECT_TRUE(camera.orthographic);
}

// A render traversal on a recording render state of a 640 x 480 window, with a main camera.
class LayerRender : public ::testing::Test {
protected:
    // The window is held twice, as the render state's viewport and as the traversal's
    // viewportRect, and both must agree at 640 x 480. The rectangles expected in the tests are
    // fractions of that size.
    void SetUp() override
    {
        traversal.initStacks();
        camera.setEyeTargetUp({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, 0.8);
        traversal.setViewContext(&camera);
        traversal.setViewFrustum(&camera, 0);
        renderState.setViewport(0, 0, 640, 480);
        const int32_t window[4] = {0, 0, 640, 480};
        std::copy(std::begin(window), std::end(window), traversal.viewportRect);
    }

    // A Shape whose shell has n vertices, so that the drawn order shows which one drew.
    GvNode* shapeOf(int32_t n)
    {
        // The points climb in pairs in two columns at z -1: n = 3 gives (0, 0), (1, 0), (0, 1).
        // The face list starts with its vertex count, so n = 3 gives 3, 0, 1, 2 and a length of n
        // + 1.
        std::vector<Point3<float>> points;
        std::vector<int32_t> faces{n};
        for (int32_t i = 0; i < n; ++i) {
            points.push_back({static_cast<float>(i % 2), static_cast<float>(i / 2), -1.0f});
            faces.push_back(i);
        }
        auto* geometry = new GvGeometryNode;
        geometry->setShell(new GShell(n, points.data(), static_cast<int32_t>(faces.size()), faces.data()));
        // With solid off back faces are kept, so the winding of the points does not matter.
        geometry->solid.setValue(false);
        auto* shape = new GvShape;
        shape->geometry.setValue(geometry);
        return shape;
    }

    // Keeps the order in which the shells reached the render state. Comparing the whole list also
    // catches a shape drawn twice or not at all.
    std::vector<int32_t> drawnCounts() const
    {
        std::vector<int32_t> counts;
        for (const auto& shell : renderState.drawnShells)
            counts.push_back(shell.vertexCount);
        return counts;
    }

    // Compares whole strings, so the name, the spacing and the arguments must match the recorded
    // call exactly. It does not tell when or how often the call came.
    bool called(const std::string& call) const
    {
        return std::find(renderState.calls.begin(), renderState.calls.end(), call) != renderState.calls.end();
    }

    // Declared ahead of the traversal, which is given its address on construction.
    RecordingRenderState renderState;
    GGvglRenderTraversal traversal{&renderState};
    GCamera camera;
};

TEST_F(LayerRender, AMainPassDefersTheLayerAndDrawsItInItsRectangle)
{
    GvNodeHandle held(new GvLayer2D);
    auto& layer = static_cast<GvLayer2D&>(*held);
    layer.size.setValue(0.5f, 0.5f);
    layer.translation.setValue(0.25f, 0.25f);
    layer.children.append(shapeOf(3));

    // In this pass traverse only queues the layer, and its shape is not drawn until drawLayers
    // runs.
    traversal.layerPass = 1;
    EXPECT_EQ(layer.traverse(traversal), GvLayer2D::kDeferred);
    ASSERT_EQ(traversal.layerEntries.size(), 1u);
    EXPECT_TRUE(renderState.drawnShells.empty());
    traversal.drawLayers(0);
    EXPECT_EQ(drawnCounts(), std::vector<int32_t>{3});
    // 0.25 of 640 x 480 gives the corner 160, 120, and 0.5 gives the size 320 x 240.
    EXPECT_TRUE(called("setViewport 160 120 320 240"));
    // The window's viewport is back afterwards.
    EXPECT_EQ(renderState.viewport.width, 640);
    // The traversal's own copy of the window must come back as well, or a later layer could be
    // placed inside this one's rectangle.
    EXPECT_EQ(traversal.viewportRect[2], 640);
}

TEST_F(LayerRender, InATileALayerDrawsRelativeToTheTileOrigin)
{
    // The lower right quarter of the window is the tile being rendered.
    traversal.renderingTile = true;
    const int32_t tile[4] = {320, 240, 320, 240};
    std::copy(std::begin(tile), std::end(tile), traversal.tileRect);
    // The viewport is only as large as the tile, while viewportRect still holds the whole window
    // that the layer's fractions refer to.
    renderState.setViewport(0, 0, 320, 240);
    struct Case {
        Point2d<float> translation;
        size_t drawn;
    };
    // At the tile's corner, then in the upper left quarter, which misses the tile.
    for (const Case& c : {Case{{0.5f, 0.5f}, 1}, Case{{0.0f, 0.0f}, 0}}) {
        // The recorder keeps what earlier rounds drew, so it is emptied to count this round alone.
        renderState.drawnShells.clear();
        renderState.calls.clear();
        GvNodeHandle held(new GvLayer2D);
        auto& layer = static_cast<GvLayer2D&>(*held);
        // A quarter of the window is 160 x 120. With a translation of 0.5 the corner is 320, 240,
        // and taking off the tile's origin leaves 0, 0. With a translation of 0 the layer ends at
        // 160, 120, short of the tile.
        layer.size.setValue(0.25f, 0.25f);
        layer.translation.setValue(c.translation.x, c.translation.y);
        layer.children.append(shapeOf(3));
        // Unlike in the main pass, the layer draws within traverse itself, so the shells can be
        // counted right after it.
        const int32_t result = layer.traverse(traversal);
        EXPECT_EQ(renderState.drawnShells.size(), c.drawn);
        if (c.drawn == 0) {
            EXPECT_EQ(result, GvGroup::kCulled);
        } else {
            EXPECT_TRUE(called("setViewport 0 0 160 120"));
        }
        EXPECT_EQ(renderState.viewport.width, 320);
    }
}

// The viewpoint stands at z 10 below a Transform that moves it by 3 along x. Its own position
// alone gives an eye x of 0. Once the browser lists it together with its path, the Transform on
// that path counts too and gives 3.
TEST_F(LayerRender, ALayerViewpointFollowsTheTransformsBetweenItAndTheLayer)
{
    GvNodeHandle held(new GvLayer3D);
    auto& layer = static_cast<GvLayer3D&>(*held);
    auto* viewpoint = new GvViewpoint;
    viewpoint->position.setValue(0.0f, 0.0f, 10.0f);
    auto* transform = new GvTransform;
    transform->translation.setValue(3.0f, 0.0f, 0.0f);
    transform->children.append(viewpoint);
    layer.children.append(transform);
    layer.children.append(shapeOf(3));
    layer.viewpoint.setValue(viewpoint);
    GvMFNode chain;
    chain.append(&layer);
    chain.append(transform);
    chain.append(viewpoint);
    GvPath path;
    path.setFromNodeList(chain);
    path.findSubSceneRoot();

    RecordingBrowserServices browser;
    traversal.browser = &browser;
    struct Case {
        const char* name;
        bool listed;
        bool pick;
        float eyeX;
    };
    const Case cases[] = {
        {"not listed", false, false, 0.0f},
        {"listed", true, false, 3.0f},
        {"picked", true, true, 0.0f},
    };
    // Negative means not measured yet. The first case fills it in and the later ones must match
    // it, so neither listing nor picking may change the field of view.
    double unlistedFov = -1.0;
    for (const Case& c : cases) {
        browser.listedViewpoint = c.listed ? viewpoint : nullptr;
        browser.listedPath = c.listed ? &path : nullptr;
        if (c.pick) {
            // Picking runs on a traversal of its own, which needs its own stacks, browser, window
            // and camera. The pointer is put at the centre of the window.
            GRaySelectTraversal picker;
            picker.initStacks();
            picker.browser = &browser;
            std::copy(std::begin(traversal.viewportRect), std::end(traversal.viewportRect), picker.viewportRect);
            picker.pointer[0] = 320;
            picker.pointer[1] = 240;
            picker.setViewContext(&camera);
            layer.traverse(picker);
        } else {
            layer.traverse(traversal);
        }
        EXPECT_NEAR(layer.camera.eye.x, c.eyeX, 1e-4f) << c.name;
        EXPECT_NEAR(layer.camera.eye.z, 10.0f, 1e-4f) << c.name;
        if (unlistedFov < 0.0)
            unlistedFov = layer.camera.getFieldOfView();
        EXPECT_NEAR(layer.camera.getFieldOfView(), unlistedFov, 1e-6) << c.name;
    }
    // The browser is local to this test, while the traversal belongs to the fixture and outlives
    // it, so the pointer must not stay behind.
    traversal.browser = nullptr;
}

// The layer of depth 1 is second in the list but draws first. The two of depth 2 follow in the
// order they were appended, so equal depths must not be reordered.
TEST_F(LayerRender, ChildrenLayersDrawByDepthThenInListOrder)
{
    GvNodeHandle held(new GvLayer3D);
    auto& outer = static_cast<GvLayer3D&>(*held);
    const struct {
        int32_t depth;
        int32_t vertices;
    } layers[] = {{2, 3}, {1, 4}, {2, 5}};
    for (const auto& entry : layers) {
        auto* inner = new GvLayer3D;
        inner->depth.setValue(entry.depth);
        inner->children.append(shapeOf(entry.vertices));
        outer.childrenLayer.append(inner);
    }
    outer.traverse(traversal);
    EXPECT_EQ(drawnCounts(), (std::vector<int32_t>{4, 3, 5}));
}

TEST_F(LayerRender, ALayerWithoutChildrenClearsNoDepth)
{
    // The empty layer has to go first: recorded calls are not cleared in between, so a clear made
    // by the full layer would spoil this check.
    GvNodeHandle empty(new GvLayer3D);
    empty->traverse(traversal);
    EXPECT_FALSE(called("clear 0100"));

    GvNodeHandle full(new GvLayer3D);
    static_cast<GvLayer3D&>(*full).children.append(shapeOf(3));
    full->traverse(traversal);
    EXPECT_TRUE(called("clear 0100"));
}

TEST_F(LayerRender, ALayerFogHoldsInsideTheLayerOnly)
{
    GvNodeHandle held(new GvLayer3D);
    auto& layer = static_cast<GvLayer3D&>(*held);
    auto* fog = new GvFog;
    fog->visibilityRange.setValue(20.0f);
    layer.fog.setValue(fog);
    layer.children.append(shapeOf(3));
    layer.traverse(traversal);
    EXPECT_TRUE(called("applyFog 1"));
    // The fog must be gone from both the render state and the traversal, or whatever is drawn
    // after the layer would be fogged too.
    EXPECT_FALSE(renderState.fog);
    EXPECT_EQ(traversal.currentFog, nullptr);
}

TEST_F(LayerRender, ALayerSetFollowsItsOrderAndSkipsEntriesOutsideItsLayers)
{
    GvNodeHandle held(new GvLayerSet);
    auto& set = static_cast<GvLayerSet&>(*held);
    set.layers.append(shapeOf(3));
    set.layers.append(shapeOf(4));
    // The entries are zero-based indices into layers: 1 draws the shape of 4 vertices, 5 lies
    // beyond the two layers and is passed over, and 0 draws the shape of 3.
    const int32_t order[] = {1, 5, 0};
    set.order.setValues(3, order);
    set.traverse(traversal);
    EXPECT_EQ(drawnCounts(), (std::vector<int32_t>{4, 3}));
}

TEST_F(LayerRender, LayersHoldingThemselvesEndAtTheDepthLimit)
{
    GvNodeHandle layer(new GvLayer3D);
    // The layer is its own child layer, so only the depth limit ends the recursion. The number of
    // draws is left open; more than one shows that it did recurse.
    static_cast<GvLayer3D&>(*layer).childrenLayer.append(layer.get());
    static_cast<GvLayer3D&>(*layer).children.append(shapeOf(3));
    layer->traverse(traversal);
    EXPECT_GT(renderState.drawnShells.size(), 1u);
    EXPECT_TRUE(traversal.layerEntries.empty());
    // Each level entered must be left again even when the limit cuts the walk short, or the next
    // traversal would start too deep.
    EXPECT_EQ(traversal.depth, 0);
    // Takes the layer out of its own list, so that it no longer refers to itself when the handle
    // goes.
    static_cast<GvLayer3D&>(*layer).childrenLayer.removeAll();

    GvNodeHandle set(new GvLayerSet);
    static_cast<GvLayerSet&>(*set).layers.append(set.get());
    EXPECT_EQ(set->traverse(traversal), -1);
    EXPECT_EQ(traversal.depth, 0);
    static_cast<GvLayerSet&>(*set).layers.removeAll();
}

TEST_F(LayerRender, Transform2DAtItsDefaultsIsAGroup)
{
    GvNodeHandle held(new GvTransform2D);
    auto& transform = static_cast<GvTransform2D&>(*held);
    // Reading the matrix here also fills the cache, so the checks further down show that changing
    // a field renews it.
    EXPECT_EQ(transform.getMatrix().kind, 0);
    transform.children.append(shapeOf(3));
    transform.traverse(traversal);
    EXPECT_EQ(drawnCounts(), std::vector<int32_t>{3});

    // Changes reach the cached matrix: a quarter turn, then the move.
    transform.rotationAngle.setValue(1.5707964f);
    transform.translation.setValue(2.0f, 0.0f);
    Point3<float> moved;
    // The turn comes before the move: (1, 0) turns to (0, 1) or (0, -1), and adding 2 gives x = 2.
    // Moving first would give (3, 0) and then x = 0. The sense of the turn is left open by the abs
    // below.
    transform.getMatrix().transformPoint({1.0f, 0.0f, 0.0f}, moved);
    EXPECT_NEAR(moved.x, 2.0f, 1e-5f);
    EXPECT_NEAR(std::abs(moved.y), 1.0f, 1e-5f);
}

}  // namespace
