#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerNavigationWorld.h"
#include "core/GViewpointBinding.h"
#include "geometry/GShell.h"
#include "geometry/GShellRaySelect.h"
#include "navigation/CNavigation.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvScene.h"

namespace {

// A node that hands picks and avatar tests to its shell, as geometry nodes do.
class BarShellNode : public GvNode {
    RT_DECLARE_TYPE(BarShellNode);

    BarShellNode() = default;
    explicit BarShellNode(GShell* shell) : shell_(shell) {}

    int32_t doRaySelect(GTraversal& traversal) override
    {
        auto* picker = rtCast<GRaySelectTraversal>(&traversal);
        auto* shell = static_cast<GShell*>(shell_.get());
        return picker != nullptr && shell != nullptr ? raySelectShell(*shell, *picker) : -1;
    }

private:
    GvNodeHandle shell_;
};

RT_DEFINE_TYPE(BarShellNode, GvNode)

// A box between two corners.
GShell* newBox(const Point3<float>& low, const Point3<float>& high)
{
    Point3<float> corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
    static constexpr int32_t kFaces[30] = {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4,
                                           4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5};
    return new GShell(8, corners, 30, kFaces);
}

class GPlayerNavigationWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
        GViewpointBinding& binding = player->binding();
        binding.collisionDistance = 0.25f;
        binding.avatarHeight = 1.6f;
        binding.stepHeight = 0.75f;
        // A new world hands the controller the browser's world, so picks work between frames too.
        ASSERT_EQ(navigation().world, &player->navigationWorld());
        ASSERT_EQ(navigation().camera, &player->getNavigationCamera());
        navigation().collisionDetection = true;
    }
    void TearDown() override { player->shutdown(); }
    CNavigation& navigation() { return player->navigation(); }

    GPlayerHandle player = GPlayer::create();
};

TEST_F(GPlayerNavigationWorldTest, TheSweptBoxStopsAtABarBelowTheEyeThatTheEyeRayMisses)
{
    // A bar across the way at waist height: between the eye and the step height.
    player->getScene()->children.append(new BarShellNode(newBox({-5.0f, -0.55f, -1.05f}, {5.0f, -0.45f, -0.95f})));
    Point3<float> point;
    Point3<float> normal;
    EXPECT_FALSE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.9f}, point, normal));

    GCamera& camera = player->getNavigationCamera();
    camera.eye = Point3<float>{0.0f, 0.0f, -0.9f};
    camera.target = Point3<float>{0.0f, 0.0f, -10.0f};
    camera.up = Point3<float>{0.0f, 1.0f, 0.0f};
    navigation().collide(Point3<float>{0.0f, 0.0f, 0.0f});
    // The front of the probe, one radius ahead of the eye, stops at the bar's face.
    EXPECT_GT(camera.eye.z, -0.95f + 0.25f - 0.01f);
    EXPECT_LT(camera.eye.z, -0.6f);
    EXPECT_EQ(navigation().collisionCount, 1);

    // Moving above the bar's reach (it lies below the step height) does not collide.
    camera.eye = Point3<float>{0.0f, 1.0f, -0.9f};
    navigation().collide(Point3<float>{0.0f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(camera.eye.z, -0.9f);
    EXPECT_EQ(navigation().collisionCount, 0);
}

TEST_F(GPlayerNavigationWorldTest, TheViewIsCopiedToTheSessionAndTheGroundOutputFollowsTheGroundStep)
{
    GCamera& camera = player->getNavigationCamera();
    camera.setEyeTargetUp({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, -7.0f}, {0.0f, 1.0f, 0.0f}, camera.fitMode, 0.5);
    ASSERT_TRUE(navigation().copyViewpointToClipboard());
    EXPECT_EQ(player->navigationWorld().clipboardText().rfind("Viewpoint \r\n{\r\n    position     1.000 2.000 3.000\r\n", 0),
              0u);

    for (const bool on : {true, false, true}) {
        player->navigationWorld().setOnGround(on);
        EXPECT_EQ(player->groundContact.getValue(), on);
    }
}

}  // namespace
