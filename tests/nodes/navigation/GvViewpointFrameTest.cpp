#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/GPlayer.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/navigation/GvViewpoint.h"
#include "nodes/shape/GvShape.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "out/video/GglRenderState.h"
#include "traversal/GCamera.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 32;

// A browser on an off-screen OpenGL device that clears to a colour no shape here draws.
class GvViewpointFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = std::make_unique<GOpenglDeviceWGL>(nullptr);
        GglRenderState* state = made->getRenderState();
        ASSERT_NE(state, nullptr);
        ASSERT_GT(made->setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true), 0);
        made->makeCurrent();
        state->backBufferWidth = kWidth;
        state->backBufferHeight = kHeight;
        ASSERT_TRUE(state->initCapabilities());
        device = made.get();
        player->adoptDevice(std::move(made));
        player->setWindowSize(kWidth, kHeight);
    }
    void TearDown() override { player->shutdown(); }

    void renderFrame()
    {
        player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
        ASSERT_TRUE(player->renderFrame(RECT{0, 0, kWidth, kHeight}, GPlayer::kFrameNoPresent));
    }

    // The centre pixel as 0xAARRGGBB.
    uint32_t centre()
    {
        BITMAPINFOHEADER image;
        image.biWidth = 1;
        image.biHeight = 1;
        image.biBitCount = 32;
        uint32_t pixel = 0;
        const RECT source{kWidth / 2, kHeight / 2, kWidth / 2 + 1, kHeight / 2 + 1};
        EXPECT_TRUE(device->readPixels(image, &pixel, source));
        return pixel;
    }

    GPlayerHandle player = GPlayer::create();
    GOpenglDeviceWGL* device = nullptr;
};

// A shape whose geometry is a square of side 2 around the origin in the z = 0 plane.
GvNode* squareShape(GvNodeHandle& shellHold)
{
    const Point3<float> points[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const int32_t faces[] = {4, 0, 1, 2, 3};
    shellHold.set(new GShell(4, points, 5, faces));
    auto* geometry = new GvGeometryNode;
    geometry->setShell(static_cast<GShell*>(shellHold.get()));
    auto* shape = new GvShape;
    shape->geometry.setValue(geometry);
    return shape;
}

}  // namespace

TEST_F(GvViewpointFrame, AWorldRendersFromItsFirstViewpointAndSetBindMovesTheCamera)
{
    auto* first = new GvViewpoint;
    first->position.setValue(0.0f, 0.0f, 5.0f);
    auto* second = new GvViewpoint;
    second->position.setValue(50.0f, 0.0f, 5.0f);
    const GvNodeHandle held[] = {GvNodeHandle(first), GvNodeHandle(second)};
    GvNodeHandle shell;
    auto* world = new GvScene;
    world->children.append(squareShape(shell));
    world->children.append(first);
    world->children.append(second);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);

    renderFrame();
    EXPECT_EQ(player->getCamera().eye.x, 0.0f);
    EXPECT_EQ(player->getCamera().eye.z, 5.0f);
    const uint32_t clear = 0xFF0000FFu;
    EXPECT_NE(centre(), clear);

    ASSERT_TRUE(player->setBind(second, true));
    renderFrame();
    EXPECT_EQ(player->getCamera().eye.x, 50.0f);
    EXPECT_EQ(player->viewpointPosition.getValue().x, 50.0f);
    EXPECT_EQ(centre(), clear);

    // Unbinding gives the first viewpoint and its picture back.
    ASSERT_TRUE(player->setBind(second, false));
    renderFrame();
    EXPECT_EQ(player->getCamera().eye.x, 0.0f);
    EXPECT_NE(centre(), clear);
}
