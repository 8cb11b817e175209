#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/GFrameRenderer.h"
#include "core/GPlayerInput.h"
#include "navigation/CEventDispatcher.h"
#include "navigation/CNavigation.h"
#include "support/WorldPlayer.h"

namespace {

constexpr int32_t kDragWidth = 64;
constexpr int32_t kDragHeight = 48;

struct GPlayerInputDrag : testsupport::WorldPlayer {
    void SetUp() override
    {
        ASSERT_TRUE(attachDevice(kDragWidth, kDragHeight));
        input = std::make_unique<GPlayerInput>(*player);
        dispatcher.registerStandardHandlers(input.get(), input.get());
    }
    void TearDown() override
    {
        dispatcher.releaseHandlers();
        input.reset();
        WorldPlayer::TearDown();
    }

    // Press, drag dy pixels from the press point with frames between, release; the eye's z change.
    float walkDrag(float dy)
    {
        const float before = player->viewpointPosition.getValue().z;
        dispatcher.onButtonDown(0x1, Point3<float>{32, 24, 0});
        dispatcher.onMouseMove(0x1, Point3<float>{32, 24 + dy, 0});
        for (int i = 0; i < 8; ++i) {
            dispatcher.idleHandlers();
            EXPECT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
        }
        dispatcher.onButtonUp(0x1, Point3<float>{32, 24 + dy, 0});
        return player->viewpointPosition.getValue().z - before;
    }

    void startIn(int32_t mode)
    {
        // Each frame steps navigation by a fixed time, as in the service, however fast frames come.
        player->setOption(L"relativeTime", L"TRUE");
        ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
        ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
        player->navigation().setMode(mode, false);
        ASSERT_EQ(player->navigation().effectiveMode, mode);
    }
    void startWalking() { startIn(CNavigation::kModeWalk); }

    // As the session delivers a page's drag: one move per frame pass, each at least 11 pixels on.
    void examineDrag(float stepX, int steps)
    {
        dispatcher.onButtonDown(0x1, Point3<float>{20, 24, 0});
        for (int i = 1; i <= steps; ++i) {
            dispatcher.onMouseMove(0x1, Point3<float>{20 + stepX * float(i), 24, 0});
            dispatcher.idleHandlers();
            EXPECT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
        }
        dispatcher.onButtonUp(0x1, Point3<float>{20 + stepX * float(steps), 24, 0});
        for (int i = 0; i < 4; ++i) {
            dispatcher.idleHandlers();
            EXPECT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
        }
    }

    std::unique_ptr<GPlayerInput> input;
    CEventDispatcher dispatcher;
    const RECT window{0, 0, kDragWidth, kDragHeight};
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

// In EXAMINE a sideways drag orbits the eye: the browser's "viewpointPosition" output moves sideways
// and keeps its distance from the centre.
TEST_F(GPlayerInputDrag, ExamineDragMovesTheViewpointPositionOutput)
{
    startIn(CNavigation::kModeExamine);
    const Point3<float> before = player->viewpointPosition.getValue();
    examineDrag(12.0f, 3);
    const Point3<float> after = player->viewpointPosition.getValue();
    EXPECT_GT(std::fabs(after.x - before.x), 0.01f) << before.x << " -> " << after.x;
    const Point3<float> centre = player->navigation().rotationCenter;
    EXPECT_NEAR((after - centre).length(), (before - centre).length(), 0.05f * (before - centre).length());
}

}  // namespace
