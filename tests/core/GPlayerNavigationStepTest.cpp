#include <gtest/gtest.h>

#include <memory>

#include "navigation/CNavigation.h"
#include "support/WorldPlayer.h"

namespace {

struct GPlayerNavigationStep : testsupport::WorldPlayer {
    void SetUp() override { ASSERT_TRUE(attachDevice(32, 24)); }
};

TEST_F(GPlayerNavigationStep, MotionInputMovesTheViewerFrameByFrameAndThePositionOutputFollows)
{
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
    ASSERT_TRUE(frames());
    ASSERT_NE(player->navigation().camera, nullptr);
    const Point3<float> before = player->viewpointPosition.getValue();
    player->navigation().setMoveInput(0.0f, 0.0f, 5.0f, 0);
    ASSERT_TRUE(frames(2));
    const Point3<float> after = player->viewpointPosition.getValue();
    EXPECT_NE(after.z, before.z);
    EXPECT_FLOAT_EQ(after.z, player->getCamera().eye.z);

    // A Camera node's move request becomes an animation the frames run.
    player->navigation().setMoveInput(0.0f, 0.0f, 0.0f, 0);
    // Without the earlier input's decaying speed, which depends on how long frames take.
    player->navigation().resetDynamics();
    player->navigation().animateMoveTo({0.0f, 0.0f, 42.0f}, 0.0);
    ASSERT_TRUE(frames());
    EXPECT_NEAR(player->getNavigationCamera().eye.z, 42.0f, 1e-4f);
}

}  // namespace
