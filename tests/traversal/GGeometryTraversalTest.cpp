#include "traversal/GGeometryTraversal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "traversal/GCamera.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GTextureMatrixStack.h"
#include "vrml/GvWWWAnchorElement.h"
#include "vrml/GvWWWInlineElement.h"
#include "vrml/GvNode.h"

namespace {

GCamera perspectiveCamera()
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

std::vector<float> planeValues(const GGeometryTraversal& traversal, const Point3<float>& p)
{
    std::vector<float> values;
    for (const Plane& plane : traversal.frustumPlanes)
        values.push_back(plane.distance(p));
    return values;
}

bool allFinite(const GGeometryTraversal& traversal)
{
    for (const Point3<float>& p : traversal.frustumPoints) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
    }
    for (const Plane& plane : traversal.frustumPlanes) {
        if (!std::isfinite(plane.normal.x) || !std::isfinite(plane.normal.y) || !std::isfinite(plane.normal.z) ||
            !std::isfinite(plane.d))
            return false;
    }
    return true;
}

void expectPointAt(const Point3<float>& actual, float x, float y, float z)
{
    EXPECT_NEAR(actual.x, x, 1e-4f);
    EXPECT_NEAR(actual.y, y, 1e-4f);
    EXPECT_NEAR(actual.z, z, 1e-4f);
}

TEST(GGeometryTraversalTest, PerspectiveFrustumCornersAndPlanes)
{
    GCamera camera = perspectiveCamera();
    GGeometryTraversal traversal;
    traversal.setViewFrustum(&camera, 0);
    ASSERT_EQ(traversal.frustumPoints.getCount(), 4);
    expectPointAt(traversal.frustumPoints[0], 10, 10, -10);
    expectPointAt(traversal.frustumPoints[1], 10, -10, -10);
    expectPointAt(traversal.frustumPoints[2], -10, -10, -10);
    expectPointAt(traversal.frustumPoints[3], -10, 10, -10);
    ASSERT_EQ(traversal.frustumPlanes.getCount(), 6);
    for (float value : planeValues(traversal, {0.0f, 0.0f, -5.0f}))
        EXPECT_LT(value, 0.0f);
    EXPECT_GT(planeValues(traversal, {20.0f, 0.0f, -5.0f})[0], 0.0f);
    // Beyond the far plane, and between the eye and the near plane, a point is outside.
    EXPECT_GT(planeValues(traversal, {0.0f, 0.0f, -11.0f})[4], 0.0f);
    EXPECT_GT(planeValues(traversal, {0.0f, 0.0f, -0.001f})[5], 0.0f);
    expectPointAt(traversal.eye, 0, 0, 0);
}

TEST(GGeometryTraversalTest, OrthographicFrustumHasEightPointsAndSidesAlongTheView)
{
    GCamera camera = perspectiveCamera();
    camera.perspective = false;
    camera.orthographic = true;
    GGeometryTraversal traversal;
    traversal.setViewFrustum(&camera, 1);
    ASSERT_EQ(traversal.frustumPoints.getCount(), 8);
    expectPointAt(traversal.frustumPoints[0], 1, 1, -10);
    expectPointAt(traversal.frustumPoints[6], -1, -1, 0);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(traversal.frustumPlanes[i].normal.z, 0.0f, 1e-6f) << i;
    for (float value : planeValues(traversal, {0.5f, -0.5f, -5.0f}))
        EXPECT_LT(value, 0.0f);
    EXPECT_GT(planeValues(traversal, {1.5f, 0.0f, -5.0f})[0], 0.0f);
    EXPECT_EQ(traversal.projectionKind, 1);
}

TEST(GGeometryTraversalTest, WithoutDepthPlanesThereIsNoFarLimit)
{
    GCamera camera = perspectiveCamera();
    GGeometryTraversal traversal;
    traversal.noDepthPlanes = true;
    traversal.setViewFrustum(&camera, 0);
    ASSERT_EQ(traversal.frustumPlanes.getCount(), 4);
    for (float value : planeValues(traversal, {0.0f, 0.0f, -50.0f}))
        EXPECT_LT(value, 0.0f);
}

TEST(GGeometryTraversalTest, ACameraWithoutViewDirectionLeavesTheFrustumFinite)
{
    GCamera good = perspectiveCamera();
    GCamera flat = perspectiveCamera();
    flat.eye = {1.0f, 2.0f, 3.0f};
    flat.target = flat.eye;

    // The frustum there is kept as it was.
    GGeometryTraversal traversal;
    traversal.setViewFrustum(&good, 0);
    const PointArray before(traversal.frustumPoints);
    traversal.setViewFrustum(&flat, 0);
    ASSERT_TRUE(allFinite(traversal));
    ASSERT_EQ(traversal.frustumPoints.getCount(), before.getCount());
    for (int32_t i = 0; i < before.getCount(); ++i)
        EXPECT_TRUE(traversal.frustumPoints[i].equals(before[i])) << i;
    EXPECT_EQ(traversal.frustumCamera, &flat);

    // With none before, the camera looks along -z from its eye.
    GGeometryTraversal fresh;
    fresh.setViewFrustum(&flat, 0);
    ASSERT_EQ(fresh.frustumPlanes.getCount(), 6);
    ASSERT_TRUE(allFinite(fresh));
    for (float value : planeValues(fresh, {1.0f, 2.0f, -2.0f}))
        EXPECT_LT(value, 0.0f);
    EXPECT_GT(planeValues(fresh, {1.0f, 2.0f, 4.0f})[5], 0.0f);
}

TEST(GGeometryTraversalTest, SetFarDistanceRecomputesAndDropsOnlyTheLocalFrustum)
{
    GCamera camera = perspectiveCamera();
    camera.perspective = false;
    camera.orthographic = true;
    GGeometryTraversal traversal;
    traversal.initStacks();
    traversal.setViewFrustum(&camera, 1);
    GMatrixStack* element = traversal.getMatrixElement();
    ASSERT_NE(element, nullptr);
    traversal.localEyePoint();
    traversal.cacheLocalFrustumPlanes(*element);
    traversal.cacheLocalFrustumPoints(*element);

    traversal.setFarDistance(20.0f);
    EXPECT_DOUBLE_EQ(traversal.getFarDistance(), 20.0);
    ASSERT_EQ(traversal.frustumPoints.getCount(), 8);  // still orthographic
    EXPECT_NEAR(traversal.frustumPoints[0].z, -20.0f, 1e-4f);
    EXPECT_EQ(element->cacheBits & (GMatrixStack::kLocalFrustumPointsValid | GMatrixStack::kLocalFrustumPlanesValid),
              0u);
    EXPECT_NE(element->cacheBits & GMatrixStack::kInverseValid, 0u);
    EXPECT_NE(element->cacheBits & GMatrixStack::kLocalEyePointValid, 0u);
}

Matrix translation(float x, float y, float z)
{
    Matrix m;
    m.initTranslation({x, y, z});
    return m;
}

Matrix scaling(float s)
{
    Matrix m;
    m.scale({s, s, s});
    return m;
}

TEST(GGeometryTraversalTest, MatrixStackMultipliesPushedMatricesAndRestoresThemPerLevel)
{
    GGeometryTraversal traversal;
    EXPECT_EQ(traversal.getMatrix(), nullptr);
    EXPECT_EQ(traversal.pushMatrix(translation(1, 0, 0)), nullptr);
    traversal.initStacks();
    ASSERT_NE(traversal.getMatrix(), nullptr);
    EXPECT_NE(traversal.currentElement(GTextureMatrixStack::stackIndex()), nullptr);

    ++traversal.depth;
    traversal.pushMatrix(translation(0, 0, -5));
    ++traversal.depth;
    // Local first: the scale applies before the outer translation.
    traversal.pushMatrix(scaling(2));
    Point3<float> p;
    traversal.getMatrix()->transformPoint({1, 1, 1}, p);
    expectPointAt(p, 2, 2, -3);
    traversal.getInverseMatrix()->transformPoint(p, p);
    expectPointAt(p, 1, 1, 1);
    EXPECT_FALSE(traversal.matrixLoaded);

    traversal.popAttributes();
    traversal.getMatrix()->transformPoint({1, 1, 1}, p);
    expectPointAt(p, 1, 1, -4);
    EXPECT_EQ(traversal.getMatrixElement(), traversal.currentElement(GMatrixStack::stackIndex()));

    // loadMatrix replaces, pushMatrixCopy repeats.
    ++traversal.depth;
    traversal.loadMatrix(scaling(3));
    traversal.pushMatrixCopy();
    traversal.getMatrix()->transformPoint({1, 1, 1}, p);
    expectPointAt(p, 3, 3, 3);
    traversal.popAttributes();
    traversal.popAttributes();
    traversal.getMatrix()->transformPoint({1, 1, 1}, p);
    expectPointAt(p, 1, 1, 1);
}

TEST(GGeometryTraversalTest, SkinMatricesAreActiveOnlyWhilePushedAndComposeLocalFirst)
{
    GGeometryTraversal traversal;
    traversal.initStacks();
    EXPECT_EQ(traversal.skinElement(), nullptr) << "no skin before the first push";

    ++traversal.depth;
    const GSkinMatrixStack* outer = traversal.pushSkinMatrix(translation(0, 0, -5), nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(traversal.skinElement(), outer);
    ++traversal.depth;
    traversal.pushSkinMatrix(scaling(2), outer);
    Point3<float> p;
    traversal.skinElement()->matrix.transformPoint({1, 1, 1}, p);
    expectPointAt(p, 2, 2, -3);
    traversal.getMatrix()->transformPoint({1, 1, 1}, p);
    expectPointAt(p, 1, 1, 1);

    traversal.popAttributes();
    EXPECT_EQ(traversal.skinElement(), outer);
    traversal.popAttributes();
    EXPECT_EQ(traversal.skinElement(), nullptr);
    // A reused element starts inactive.
    ++traversal.depth;
    auto* reused = traversal.allocateElement<GSkinMatrixStack>();
    ASSERT_NE(reused, nullptr);
    EXPECT_FALSE(reused->active);
    traversal.pushAttribute(GSkinMatrixStack::stackIndex(), reused);
    EXPECT_EQ(traversal.skinElement(), nullptr);
    traversal.popAttributes();
}

TEST(GGeometryTraversalTest, LocalViewCachesFollowTheCurrentMatrix)
{
    GCamera camera = perspectiveCamera();
    GGeometryTraversal traversal;
    traversal.initStacks();
    traversal.setViewFrustum(&camera, 0);
    ++traversal.depth;
    GMatrixStack* moved = traversal.pushMatrix(translation(0, 0, -5));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->cacheBits, 0u);

    expectPointAt(traversal.localEyePoint(), 0, 0, 5);
    traversal.cacheLocalFrustumPlanes(*moved);
    traversal.cacheLocalFrustumPoints(*moved);
    EXPECT_NE(moved->cacheBits & GMatrixStack::kLocalFrustumPlanesValid, 0u);
    expectPointAt(moved->localFrustumPoints[0], 10, 10, -5);
    // The local origin is the world point (0, 0, -5): inside; local (20, 0, 0) is world (20, 0, -5): outside.
    for (const Plane& plane : moved->localFrustumPlanes)
        EXPECT_LT(plane.distance({0, 0, 0}), 0.0f);
    EXPECT_GT(moved->localFrustumPlanes[0].distance({20, 0, 0}), 0.0f);
    bool crossing = false;
    BBox box;
    box.setToPoint({19, -1, -1}).extendByPoint({21, 1, 1});
    EXPECT_TRUE(boxOutsidePlanes(box, {moved->localFrustumPlanes.begin(), moved->localFrustumPlanes.end()},
                                 crossing));

    // A new frustum makes every matrix element on the stack compute its local view again.
    GMatrixStack* base = static_cast<GMatrixStack*>(moved->previous);
    traversal.cacheLocalFrustumPlanes(*base);
    GCamera other = perspectiveCamera();
    other.eye = {0, 0, 1};
    traversal.setViewFrustum(&other, 0);
    EXPECT_EQ(moved->cacheBits & GMatrixStack::kLocalFrustumPlanesValid, 0u);
    EXPECT_EQ(base->cacheBits & GMatrixStack::kLocalFrustumPlanesValid, 0u);
    expectPointAt(traversal.localEyePoint(), 0, 0, 6);

    // A reused element starts with empty caches.
    traversal.popAttributes();
    ++traversal.depth;
    EXPECT_EQ(traversal.pushMatrix(translation(1, 0, 0)), moved);
    EXPECT_EQ(moved->cacheBits, 0u);
    traversal.popAttributes();
}

TEST(GGeometryTraversalTest, ViewerPositionIsTheOverrideElseTheViewCamera)
{
    GCamera camera = perspectiveCamera();
    camera.eye = {1, 2, 3};
    GGeometryTraversal traversal;
    expectPointAt(traversal.viewerPosition(), 0, 0, 0);
    traversal.setViewContext(&camera);
    expectPointAt(traversal.viewerPosition(), 1, 2, 3);
    const Point3<float> override{4, 5, 6};
    traversal.viewerPositionOverride = &override;
    expectPointAt(traversal.viewerPosition(), 4, 5, 6);
}

// Records what each visited node sees of the traversal.
class LayerProbe : public GvNode {
    RT_DECLARE_TYPE(LayerProbe);

    int32_t doGeneric(GTraversal& traversal) override
    {
        auto& geometry = static_cast<GGeometryTraversal&>(traversal);
        const GBaseUrl* base = geometry.currentBaseUrl();
        seen.push_back({id, geometry.layerPass, geometry.viewportRect[2], base != nullptr ? base->base : GString()});
        return id;
    }

    struct Seen {
        int32_t id;
        int32_t layerPass;
        int32_t width;
        GString base;
    };
    static inline std::vector<Seen> seen;
    int32_t id = 0;
};

RT_DEFINE_TYPE(LayerProbe, GvNode)

TEST(GGeometryTraversalTest, LayerEntriesRunInKeyOrderWithTheirViewportAndBase)
{
    LayerProbe probes[3];
    GGeometryTraversal traversal;
    traversal.registerWWWElements();
    traversal.initStacks();
    traversal.layerPass = 1;
    const float keys[] = {2.0f, 1.0f, 1.0f};
    const wchar_t* bases[] = {L"http://a/", L"http://b/", L"http://c/"};
    for (int32_t i = 0; i < 3; ++i) {
        probes[i].id = i + 1;
        auto entry = std::make_unique<GLayerEntry>();
        entry->key = keys[i];
        entry->sequence = i;
        entry->viewportRect[2] = 100 * (i + 1);
        entry->node = &probes[i];
        entry->baseUrl = GBaseUrl(bases[i]);
        traversal.layerEntries.push_back(std::move(entry));
    }
    LayerProbe::seen.clear();
    EXPECT_EQ(traversal.traverseLayerEntries(0), 1);
    ASSERT_EQ(LayerProbe::seen.size(), 3u);
    const int32_t order[] = {2, 3, 1};
    for (size_t i = 0; i < 3; ++i) {
        const LayerProbe::Seen& seen = LayerProbe::seen[i];
        EXPECT_EQ(seen.id, order[i]);
        EXPECT_EQ(seen.layerPass, 2);
        EXPECT_EQ(seen.width, 100 * order[i]);
        EXPECT_EQ(seen.base, GString(bases[order[i] - 1]));
    }
    EXPECT_EQ(traversal.layerPass, 1);
    EXPECT_EQ(traversal.depth, 0);
    EXPECT_EQ(traversal.pushedTop(), nullptr);

    traversal.clearLayerEntries(1);
    EXPECT_EQ(traversal.layerEntries.size(), 1u);
}

// A node that answers the load-inlines hook itself.
class LoadProbe : public GvNode {
    RT_DECLARE_TYPE(LoadProbe);

    int32_t doEvents(GTraversal&) override { return 7; }
};

RT_DEFINE_TYPE(LoadProbe, GvNode)

TEST(GGeometryTraversalTest, LoadInlinesTraversalUsesItsHookAndKinds)
{
    LoadProbe node;
    GLoadInlinesTraversal loader;
    loader.initStacks();
    EXPECT_NE(loader.currentElement(GvWWWAnchorElement::stackIndex()), nullptr);
    EXPECT_NE(loader.currentElement(GvWWWInlineElement::stackIndex()), nullptr);
    EXPECT_NE(loader.getMatrix(), nullptr);
    EXPECT_EQ(node.traverse(loader), 7);
    GGeometryTraversal geometry;
    EXPECT_EQ(node.traverse(geometry), -1);  // the traverse hook
}

TEST(GGeometryTraversalTest, DestroyingWithPushedMatricesReleasesThem)
{
    auto traversal = std::make_unique<GGeometryTraversal>();
    traversal->initStacks();
    for (int32_t i = 0; i < 3; ++i) {
        ++traversal->depth;
        traversal->pushMatrix(translation(1, 0, 0));
    }
    traversal.reset();  // ASan reports any element left behind or used after it went
}

}  // namespace
