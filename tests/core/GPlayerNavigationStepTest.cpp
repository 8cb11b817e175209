#include <gtest/gtest.h>

#include <memory>

#include "core/GPlayer.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "out/video/GglRenderState.h"
#include "traversal/GCamera.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 24;

struct GPlayerNavigationStep : ::testing::Test {
    void SetUp() override
    {
        auto device = std::make_unique<GOpenglDeviceWGL>(nullptr);
        GglRenderState* state = device->getRenderState();
        ASSERT_NE(state, nullptr);
        ASSERT_GT(device->setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true), 0);
        device->makeCurrent();
        state->backBufferWidth = kWidth;
        state->backBufferHeight = kHeight;
        ASSERT_TRUE(state->initCapabilities());
        player->adoptDevice(std::move(device));
        player->setWindowSize(kWidth, kHeight);
    }
    void TearDown() override { player->shutdown(); }

    GPlayerHandle player = GPlayer::create();
    const RECT window{0, 0, kWidth, kHeight};
};

TEST_F(GPlayerNavigationStep, MotionInputMovesTheViewerFrameByFrameAndThePositionOutputFollows)
{
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
    ASSERT_TRUE(player->renderFrame(window, GPlayer::kFrameNoPresent));
    ASSERT_NE(player->navigation.camera, nullptr);
    const Point3<float> before = player->viewpointPosition.getValue();
    player->navigation.setMoveInput(0.0f, 0.0f, 5.0f, 0);
    ASSERT_TRUE(player->renderFrame(window, GPlayer::kFrameNoPresent));
    ASSERT_TRUE(player->renderFrame(window, GPlayer::kFrameNoPresent));
    const Point3<float> after = player->viewpointPosition.getValue();
    EXPECT_NE(after.z, before.z);
    EXPECT_FLOAT_EQ(after.z, player->getCamera().eye.z);

    // A Camera node's move request becomes an animation the frames run.
    player->navigation.setMoveInput(0.0f, 0.0f, 0.0f, 0);
    player->navigation.animateMoveTo({0.0f, 0.0f, 42.0f}, 0.0);
    ASSERT_TRUE(player->renderFrame(window, GPlayer::kFrameNoPresent));
    // The decaying speed of the earlier input may still nudge the eye.
    EXPECT_NEAR(player->getNavigationCamera().eye.z, 42.0f, 0.01f);
}

}  // namespace
