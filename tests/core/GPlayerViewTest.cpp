// What the browser knows of its view: the default nodes shapes draw with, the world's box and the depth
// range it steers, the window size and the cameras' pixel sizes, and the frame's copy of the camera matrices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "core/GWorldLoader.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/shape/GvShape.h"
#include "support/WorldPlayer.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCamera.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GViewMatrices.h"
#include "vrml/GvScene.h"

namespace {

// The cube from -1 to 1; counts the box walks that reach it and keeps the view they carried.
class ViewProbe : public GvNode {
    RT_DECLARE_TYPE(ViewProbe);

    int32_t doBBox(GTraversal& traversal) override
    {
        auto& boxes = static_cast<GBBoxTraversal&>(traversal);
        ++boxWalks;
        viewCamera = boxes.viewCamera;
        frustumCamera = boxes.frustumCamera;
        boxes.addCenterSizeBox({0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
        return 1;
    }
    int32_t doRender(GTraversal& traversal) override
    {
        renderMatrices = static_cast<GGeometryTraversal&>(traversal).viewMatrices;
        return 0;
    }
    int32_t doRaySelect(GTraversal& traversal) override
    {
        pickMatrices = static_cast<GGeometryTraversal&>(traversal).viewMatrices;
        return 0;
    }

public:
    int32_t boxWalks = 0;
    GCamera* viewCamera = nullptr;
    GCamera* frustumCamera = nullptr;
    const GViewMatrices* renderMatrices = nullptr;
    const GViewMatrices* pickMatrices = nullptr;
};

RT_DEFINE_TYPE(ViewProbe, GvNode)

void expectBox(const BBox& box, const Point3<float>& minimum, const Point3<float>& maximum)
{
    EXPECT_NEAR(box.minimum.x, minimum.x, 1e-4f);
    EXPECT_NEAR(box.minimum.y, minimum.y, 1e-4f);
    EXPECT_NEAR(box.minimum.z, minimum.z, 1e-4f);
    EXPECT_NEAR(box.maximum.x, maximum.x, 1e-4f);
    EXPECT_NEAR(box.maximum.y, maximum.y, 1e-4f);
    EXPECT_NEAR(box.maximum.z, maximum.z, 1e-4f);
}

// a x b is the identity.
void expectInverse(const Matrix& a, const Matrix& b)
{
    Matrix product;
    product.setProduct(a, b);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-4f) << i << ", " << j;
}

void expectSame(const Matrix& a, const Matrix& b)
{
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(a.m[i][j], b.m[i][j]) << i << ", " << j;
}

class GPlayerView : public testsupport::WorldPlayer {
protected:
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 48;

    void SetUp() override { ASSERT_TRUE(attachDevice(kWidth, kHeight)); }

    // The window pixel a world point is drawn at by the active camera, bottom row 0.
    Point3<float> windowPointOf(const Point3<float>& point)
    {
        Point3<float> device;
        player->getCamera().getViewProjection().transformPoint(point, device);
        return {(device.x + 1.0f) * 0.5f * static_cast<float>(player->windowWidth()),
                (device.y + 1.0f) * 0.5f * static_cast<float>(player->windowHeight()), 0.0f};
    }
    uint32_t pixelOf(const Point3<float>& point)
    {
        const Point3<float> at = windowPointOf(point);
        return pixel(static_cast<int32_t>(at.x), static_cast<int32_t>(at.y));
    }

    // Every pixel of the last frame, bottom row first.
    std::vector<uint32_t> framePixels()
    {
        BITMAPINFOHEADER image;
        image.biWidth = kWidth;
        image.biHeight = kHeight;
        image.biBitCount = 32;
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth * kHeight));
        EXPECT_TRUE(player->getRenderDevice()->readPixels(image, pixels.data(), RECT{0, 0, kWidth, kHeight}));
        return pixels;
    }

    // The world's frame after three frames; the frame of the same world with a plain Viewpoint first.
    void renderBoth(const std::string& world, std::vector<uint32_t>& without, std::vector<uint32_t>& with)
    {
        ASSERT_TRUE(load(world));
        ASSERT_TRUE(frames(3));
        without = framePixels();
        ASSERT_TRUE(load("Viewpoint { }\n" + world));
        ASSERT_TRUE(frames(3));
        with = framePixels();
    }

    // A Box without appearance of the given size at the place, added to the world's root.
    void addBox(const Point3<float>& place, const Point3<float>& size)
    {
        auto* box = new GvBox;
        box->size.setValue(size);
        auto* shape = new GvShape;
        shape->geometry.setValue(box);
        auto* moved = new GvTransform;
        moved->translation.setValue(place);
        moved->children.append(shape);
        player->getScene()->addChild(moved);
    }
};

// After a red shape a shape without appearance draws unlit white, not in the material left on the device.
TEST_F(GPlayerView, AShapeWithoutAppearanceDrawsUnlitWhite)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 8 }\n"
                     "Transform { translation -1.5 0 0 children Shape {\n"
                     "  appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { } } }\n"
                     "Transform { translation 1.5 0 0 children Shape { geometry Box { } } }\n"));
    ASSERT_TRUE(frames(2));
    const uint32_t left = pixelOf({-1.5f, 0.0f, 1.0f});
    EXPECT_GT((left >> 16) & 0xFFu, 100u);
    EXPECT_LT((left >> 8) & 0xFFu, 60u);
    EXPECT_EQ(pixelOf({1.5f, 0.0f, 1.0f}) & 0xFFFFFFu, 0xFFFFFFu);
}

// A world that binds no viewpoint is seen from the standard eye: as the same world with a plain Viewpoint,
// classic or X3D. The far shape is inside the fitted depth range.
TEST_F(GPlayerView, AWorldWithoutABoundViewpointLooksAsWithAPlainViewpoint)
{
    const std::string blueBox = "Shape { appearance Appearance { material Material { diffuseColor 0 0 1 } } geometry Box { } }\n";
    const std::string sideBySide =
        "Transform { translation -3 0 0 children Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Sphere { } } }\n"
        "Shape { appearance Appearance { material Material { diffuseColor 0 1 0 } } geometry Box { } }\n"
        "Transform { translation 3 0 0 children Shape { appearance Appearance { material Material { diffuseColor 0 0 1 } } geometry Cylinder { } } }\n";
    const std::string farShape = blueBox + "Transform { translation 20 0 -50 children Shape { geometry Box { size 8 8 8 } } }\n";
    const std::string x3d = "#X3D V3.2 utf8\nPROFILE Immersive\n" + blueBox;
    for (const std::string& world : {blueBox, sideBySide, farShape}) {
        SCOPED_TRACE(world);
        std::vector<uint32_t> without;
        std::vector<uint32_t> with;
        renderBoth(world, without, with);
        EXPECT_EQ(without, with);
        // Shapes in the middle, cleared corners: not a view from inside the box.
        EXPECT_NE(centre() & 0xFFFFFFu, 0u);
        EXPECT_EQ(pixel(0, 0) & 0xFFFFFFu, 0u);
        EXPECT_EQ(pixel(kWidth - 1, kHeight - 1) & 0xFFFFFFu, 0u);
    }

    ASSERT_TRUE(load(x3d));
    ASSERT_TRUE(frames(3));
    const std::vector<uint32_t> x3dFrame = framePixels();
    std::vector<uint32_t> without;
    std::vector<uint32_t> with;
    renderBoth(blueBox, without, with);
    EXPECT_EQ(x3dFrame, with);

    const GCamera& navigation = player->getNavigationCamera();
    ASSERT_TRUE(load(farShape));
    EXPECT_EQ(navigation.eye.z, 10.0f);
    EXPECT_EQ(navigation.target.z, 0.0f);
    EXPECT_NEAR(navigation.getFieldOfView(), 0.785398, 1e-5);
    EXPECT_TRUE(navigation.autoView);
    EXPECT_EQ(navigation.rotationCenter.x, 0.0f);
    expectBox(navigation.worldBox, {-1.0f, -4.0f, -54.0f}, {24.0f, 4.0f, 1.0f});
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(pixelOf({20.0f, 0.0f, -46.0f}) & 0xFFFFFFu, 0xFFFFFFu) << "the far shape is not clipped";
}

// A self-lit material leaves the shapes after it lit: with no light on, the white box stays black in either
// order and in every frame, and the red sphere glows.
TEST_F(GPlayerView, ASelfLitMaterialLeavesTheNextShapeLit)
{
    const std::string sphere =
        "Transform { translation -3 0 0 children Shape { appearance Appearance {\n"
        "  material Material { emissiveColor 1 0 0 diffuseColor 0 0 0 } } geometry Sphere { } } }\n";
    const std::string box = "Shape { appearance Appearance { material Material { diffuseColor 1 1 1 } } geometry Box { size 2 2 2 } }\n";
    const std::string header = "NavigationInfo { headlight FALSE }\nViewpoint { }\n";
    for (const std::string& world : {header + sphere + box, header + box + sphere}) {
        SCOPED_TRACE(world);
        ASSERT_TRUE(load(world));
        for (int32_t frame = 1; frame <= 3; ++frame) {
            ASSERT_TRUE(frames(1));
            EXPECT_EQ(pixelOf({0.0f, 0.0f, 1.0f}) & 0xFFFFFFu, 0u) << "frame " << frame;
            EXPECT_EQ(pixelOf({-3.0f, 0.0f, 1.0f}) & 0xFFFFFFu, 0xFF0000u) << "frame " << frame;
        }
    }
}

// The box is measured at load; the bound viewpoint takes its centre for rotation and its far distance from
// it; the declared-box measure answers declared boxes and leaves the stored box alone.
TEST_F(GPlayerView, TheWorldBoxIsMeasuredAtLoadAndPlacesTheViewpoint)
{
    ASSERT_TRUE(load("Viewpoint { position 5 0 10 }\n"
                     "Transform { translation 5 0 0 children Shape { geometry Box { } } }\n"
                     "Group { bboxCenter 5 0 0 bboxSize 4 4 4 }\n"));
    expectBox(player->worldLoader().worldBox(), {4.0f, -1.0f, -1.0f}, {6.0f, 1.0f, 1.0f});
    const GCamera& navigation = player->getNavigationCamera();
    EXPECT_NEAR(navigation.rotationCenter.x, 5.0f, 1e-5f);
    EXPECT_NEAR(navigation.rotationCenter.y, 0.0f, 1e-5f);
    EXPECT_NEAR(navigation.rotationCenter.z, 0.0f, 1e-5f);
    // The eye 10 from the box's centre plus its extent, not three times the extent of a box of size 2.
    EXPECT_NEAR(navigation.farDistance, 12.0, 1e-4);
    expectBox(navigation.worldBox, {4.0f, -1.0f, -1.0f}, {6.0f, 1.0f, 1.0f});

    expectBox(player->getSceneBBox(), {3.0f, -2.0f, -2.0f}, {7.0f, 2.0f, 2.0f});
    expectBox(player->worldLoader().worldBox(), {4.0f, -1.0f, -1.0f}, {6.0f, 1.0f, 1.0f});
    player->worldLoader().computeWorldBox(true);
    expectBox(player->worldLoader().worldBox(), {3.0f, -2.0f, -2.0f}, {7.0f, 2.0f, 2.0f});
    // A new world starts from an empty box.
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    EXPECT_TRUE(player->worldLoader().worldBox().isEmpty());
}

// A world that grows beyond the far distance: the frame after refits the navigation camera, the next one
// draws the new part.
TEST_F(GPlayerView, AWorldThatOutgrowsTheFarDistanceIsRefitted)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 10 }\n"
                     "Transform { translation -3 0 0 children Shape { geometry Box { } } }\n"));
    ASSERT_TRUE(frames(1));
    GCamera& navigation = player->getNavigationCamera();
    ASSERT_TRUE(navigation.autoDepthRange);
    const double far = navigation.farDistance;
    ASSERT_LT(far, 20.0);
    EXPECT_EQ(centre() & 0xFFFFFFu, 0u);

    addBox({0.0f, 0.0f, static_cast<float>(10.0 - far - 500.0)}, {400.0f, 400.0f, 2.0f});
    ASSERT_TRUE(frames(1));
    EXPECT_GT(navigation.farDistance, far + 502.0);
    EXPECT_TRUE(player->isRedrawRequested());
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(centre() & 0xFFFFFFu, 0xFFFFFFu);
}

// Without the automatic marks the frame measures the world again, unless the scene information is locked.
TEST_F(GPlayerView, ALockedSceneInformationKeepsTheWorldBox)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 10 }\n"
                     "Shape { geometry Box { } }\n"));
    ASSERT_TRUE(frames(1));
    GCamera& navigation = player->getNavigationCamera();
    navigation.autoDepthRange = false;
    navigation.autoView = false;
    player->options().sceneInfoLock = true;
    addBox({0.0f, 10.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
    ASSERT_TRUE(frames(1));
    expectBox(player->worldLoader().worldBox(), {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    player->options().sceneInfoLock = false;
    ASSERT_TRUE(frames(1));
    expectBox(player->worldLoader().worldBox(), {-1.0f, -1.0f, -1.0f}, {1.0f, 11.0f, 1.0f});
}

// The depth fit, the refit after the passes and the navigation read one box: one walk per frame at most,
// and each walk measures from the browser's view.
TEST_F(GPlayerView, TheFrameWalksTheWorldForItsBoxAtMostOnce)
{
    auto* world = new GvScene;
    auto* probe = new ViewProbe;
    GvNodeHandle held(probe);
    world->addChild(probe);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    EXPECT_EQ(probe->viewCamera, &player->getWorldCamera());
    EXPECT_EQ(probe->frustumCamera, &player->getCamera());
    probe->boxWalks = 0;
    ASSERT_TRUE(frames(10));
    EXPECT_GE(probe->boxWalks, 1);
    EXPECT_LE(probe->boxWalks, 10);
}

// A node's box in the view carries the browser's cameras; its object box carries none.
TEST_F(GPlayerView, NodeBoxesInTheViewCarryTheBrowsersCameras)
{
    auto* world = new GvScene;
    auto* probe = new ViewProbe;
    GvNodeHandle held(probe);
    world->addChild(probe);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    BBox box;
    ASSERT_TRUE(probe->getBBox(box));
    EXPECT_EQ(probe->viewCamera, &player->getWorldCamera());
    EXPECT_EQ(probe->frustumCamera, &player->getCamera());
    ASSERT_TRUE(probe->getObjectBBox(box));
    EXPECT_EQ(probe->viewCamera, nullptr);
    EXPECT_EQ(probe->frustumCamera, nullptr);
}

// The frame copies the active camera's matrices with their inverses; render and pick walks carry the copy.
TEST_F(GPlayerView, TheFrameKeepsTheCameraMatricesForItsWalks)
{
    auto* world = new GvScene;
    auto* probe = new ViewProbe;
    GvNodeHandle held(probe);
    world->addChild(probe);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    EXPECT_TRUE(player->viewMatrices().stale);
    player->getNavigationCamera().setEyeTargetUp({1.0f, 2.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                 GCamera::kFitModeFit, 0.8);
    ASSERT_TRUE(frames(1));
    const GViewMatrices& matrices = player->viewMatrices();
    EXPECT_FALSE(matrices.stale);
    GCamera& active = player->getCamera();
    expectSame(matrices.viewProjection, active.getViewProjection());
    expectSame(matrices.view, active.viewMatrix);
    expectInverse(matrices.viewProjection, matrices.inverseViewProjection);
    expectInverse(matrices.view, matrices.inverseView);
    EXPECT_EQ(probe->renderMatrices, &matrices);

    player->computeRayHit({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -10.0f}, nullptr);
    EXPECT_EQ(probe->pickMatrices, &matrices);
}

// A resize reaches the window fields, the device and the three cameras: a box drawn near the right edge of
// the wider window is picked where it is drawn.
TEST_F(GPlayerView, AResizeReachesTheCamerasAndPicking)
{
    ASSERT_TRUE(attachDevice(512, 384));
    ASSERT_TRUE(load("Viewpoint { position 0 0 10 }\n"
                     "Transform { translation 7 0 0 children Shape { geometry Box { } } }\n"));
    player->setWindowSize(800, 400);
    EXPECT_EQ(player->windowSize.getValue().x, 800.0f);
    EXPECT_EQ(player->windowSize.getValue().y, 400.0f);
    EXPECT_FLOAT_EQ(player->windowAspect.getValue(), 2.0f);
    EXPECT_EQ(player->renderSize.getValue().x, 800.0f);
    for (GCamera* camera : {&player->getNavigationCamera(), &player->getWorldCamera(), &player->getThirdPersonCamera()}) {
        EXPECT_DOUBLE_EQ(camera->pixelAspect, 2.0);
        EXPECT_DOUBLE_EQ(camera->pixelWidth, 800.0);
        EXPECT_DOUBLE_EQ(camera->pixelHeight, 400.0);
    }
    width_ = 800;
    height_ = 400;
    ASSERT_TRUE(frames(1));
    // The box's front face lies 9 in front of the eye; the field of view spans the window's height.
    const float halfHeight = 9.0f * std::tan(0.785398f / 2.0f);
    const float u = 7.0f / (2.0f * halfHeight);
    const Point3<float> window{(u + 1.0f) * 0.5f * 799.0f, 200.0f, 0.0f};
    EXPECT_EQ(pixel(static_cast<int32_t>(window.x), 200) & 0xFFFFFFu, 0xFFFFFFu);
    Point3<float> normalized;
    player->windowToNormalized(window, normalized);
    EXPECT_NE(player->pickAtPoint(normalized.x, normalized.y, 1), 0u);

    // A size that is not positive is reported as 0 0 and leaves the device and the cameras as they are.
    player->setWindowSize(0, 300);
    EXPECT_EQ(player->windowSize.getValue().x, 0.0f);
    EXPECT_EQ(player->windowSize.getValue().y, 0.0f);
    EXPECT_EQ(player->windowWidth(), 800);
    EXPECT_EQ(player->getRenderState()->backBufferHeight, 400);
    EXPECT_DOUBLE_EQ(player->getNavigationCamera().pixelAspect, 2.0);
}

}  // namespace
