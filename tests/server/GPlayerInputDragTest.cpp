#include <gtest/gtest.h>

#include <memory>

#include "core/GPlayer.h"
#include "navigation/CEventDispatcher.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "out/video/GglRenderState.h"
#include "server/GPlayerInput.h"
#include "traversal/GCamera.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

struct GPlayerInputDrag : ::testing::Test {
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
        input = std::make_unique<GPlayerInput>(*player);
        dispatcher.registerStandardHandlers(input.get(), input.get());
    }
    void TearDown() override
    {
        dispatcher.releaseHandlers();
        input.reset();
        player->shutdown();
    }

    // Press, drag dy pixels from the press point with frames between, release; the eye's z change.
    float walkDrag(float dy)
    {
        const float before = player->viewpointPosition.getValue().z;
        dispatcher.onButtonDown(0x1, Point3<float>{32, 24, 0});
        dispatcher.onMouseMove(0x1, Point3<float>{32, 24 + dy, 0});
        for (int i = 0; i < 8; ++i) {
            dispatcher.idleHandlers();
            EXPECT_TRUE(player->renderFrame(window, GPlayer::kFrameNoPresent));
        }
        dispatcher.onButtonUp(0x1, Point3<float>{32, 24 + dy, 0});
        return player->viewpointPosition.getValue().z - before;
    }

    void startWalking()
    {
        ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
        ASSERT_TRUE(player->renderFrame(window, GPlayer::kFrameNoPresent));
        player->navigation.setMode(CNavigation::kModeWalk, false);
        ASSERT_EQ(player->navigation.effectiveMode, CNavigation::kModeWalk);
    }

    GPlayerHandle player = GPlayer::create();
    std::unique_ptr<GPlayerInput> input;
    CEventDispatcher dispatcher;
    const RECT window{0, 0, kWidth, kHeight};
};

// In WALK, through the session's chain, a drag upwards moves the eye towards the view direction (-z) and a
// drag downwards away from it. Each from a fresh browser, so no motion of an earlier drag is left over.
TEST_F(GPlayerInputDrag, WalkDragUpMovesTheEyeForward)
{
    startWalking();
    EXPECT_LT(walkDrag(-50.0f), 0.0f);
}

TEST_F(GPlayerInputDrag, WalkDragDownMovesTheEyeBack)
{
    startWalking();
    EXPECT_GT(walkDrag(50.0f), 0.0f);
}

}  // namespace
