#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GViewpointBinding.h"
#include "navigation/CNavigation.h"
#include "nodes/navigation/GvCamera.h"
#include "support/RecordingReporter.h"
#include "traversal/GCamera.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

namespace {

// A browser whose world holds a Camera made by the factory with extension nodes on (bound at world start)
// and a second Camera that stays unbound.
class GvCameraTest : public ::testing::Test {
protected:
    GvCameraTest()
    {
        player->setReporter(&reporter);
        GTelvoraNodeFactory factory(GvNodeFactoryFlags::kExtended, engineClassTables());
        bound.set(factory.create(GAtom(L"Camera")));
        unbound.set(factory.create(GAtom(L"Camera")));
        auto* world = new GvScene;
        world->children.append(bound.get());
        world->children.append(unbound.get());
        EXPECT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    }
    ~GvCameraTest() override { player->shutdown(); }

    GvCamera& camera() { return *rtCast<GvCamera>(bound.get()); }
    GvCamera& other() { return *rtCast<GvCamera>(unbound.get()); }

    testsupport::RecordingReporter reporter;
    GPlayerHandle player = GPlayer::create();
    GvNodeHandle bound;
    GvNodeHandle unbound;
};

}  // namespace

TEST_F(GvCameraTest, ANonPositiveExamineRadiusIsResetAndReported)
{
    ASSERT_TRUE(camera().isBound.getValue());
    camera().examineRadius.setValue(-1.0f);
    EXPECT_FLOAT_EQ(camera().examineRadius.getValue(), 0.1f);
    // The reporter ends each message with a line feed.
    EXPECT_EQ(reporter.errors(), std::vector<std::wstring>{L"Camera: examineRadius must be >0!\n"});

    // A Camera that is not bound ignores its changes.
    other().examineRadius.setValue(-1.0f);
    EXPECT_FLOAT_EQ(other().examineRadius.getValue(), -1.0f);
    EXPECT_EQ(reporter.errors().size(), 1u);
}

TEST_F(GvCameraTest, ARadiusMovesTheEyeAndTargetAlongTheLineToTheCentre)
{
    GCamera& navigation = player->getNavigationCamera();
    navigation.eye.set(0.0f, 0.0f, 10.0f);
    navigation.target.set(0.0f, 0.0f, 8.0f);
    camera().examineCenter.setValue(0.0f, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(camera().examineRadius.getValue(), 8.0f);
    EXPECT_TRUE(player->navigation().centerExplicit);

    camera().examineRadius.setValue(4.0f);
    EXPECT_NEAR(navigation.eye.z, 6.0f, 1e-5f);
    EXPECT_NEAR(navigation.target.z, 4.0f, 1e-5f);
    EXPECT_TRUE(reporter.errors().empty());
}

TEST_F(GvCameraTest, UpVectorAndSwitchesDriveTheBrowserOnBindingAndOnChange)
{
    const GViewpointBinding& values = player->binding();
    camera().upVector.setValue(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(values.gravityDirectionLocal.z, -1.0f);
    EXPECT_EQ(values.gravityDirectionLocal.y, 0.0f);

    camera().collide.setValue(false);
    camera().groundDetect.setValue(false);
    EXPECT_FALSE(player->navigation().collisionDetection);
    EXPECT_FALSE(player->navigation().groundDetection);
    EXPECT_FALSE(player->navigation().groundFollowing);

    camera().xyz.setValue(1.0f, 2.0f, 3.0f);
    ASSERT_FALSE(player->navigation().motionSlots().empty());
    const auto& move = player->navigation().motionSlots()[0].speed;
    EXPECT_EQ(move[CNavigation::kSpeedX], 1.0f);
    EXPECT_EQ(move[CNavigation::kSpeedY], 2.0f);
    EXPECT_EQ(move[CNavigation::kSpeedZ], -3.0f);

    // Binding the other Camera applies its fields: the gravity direction comes back to -y.
    other().gravity.setValue(false);
    ASSERT_TRUE(player->setBind(&other(), true));
    EXPECT_TRUE(other().isBound.getValue());
    EXPECT_EQ(values.gravityDirectionLocal.y, -1.0f);
    EXPECT_FALSE(player->navigation().gravity);
    EXPECT_TRUE(player->navigation().collisionDetection);

    // The first one, now unbound, changes nothing.
    camera().upVector.setValue(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(values.gravityDirectionLocal.x, 0.0f);
}

TEST_F(GvCameraTest, PositionAndOrientationMoveAndTurnTheNavigationCamera)
{
    GCamera& navigation = player->getNavigationCamera();
    navigation.eye.set(0.0f, 0.0f, 10.0f);
    navigation.target.set(0.0f, 0.0f, 8.0f);
    camera().position.setValue(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(navigation.eye.x, 1.0f);
    EXPECT_EQ(navigation.eye.z, 3.0f);
    EXPECT_EQ(navigation.target.z, 1.0f);

    // A quarter turn about y looks down -x from the same eye at the same distance.
    camera().orientation.setValue(0.0f, 1.0f, 0.0f, 1.5707964f);
    EXPECT_NEAR(navigation.target.x, -1.0f, 1e-5f);
    EXPECT_NEAR(navigation.target.z, 3.0f, 1e-5f);
}
