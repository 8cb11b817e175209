#include <gtest/gtest.h>

#include "core/GPlayerAvatar.h"
#include "navigation/CNavigation.h"
#include "nodes/grouping/GvSwitch.h"
#include "support/WorldPlayer.h"
#include "vrml/GvBrowserViewServices.h"

namespace {

// Frames step the navigation by a fixed 0.04 s; the trailing camera is placed without smoothing unless a
// test asks for it.
struct GPlayerThirdPerson : testsupport::WorldPlayer {
    void SetUp() override
    {
        ASSERT_TRUE(attachDevice(64, 48));
        player->setOption(L"relativeTime", L"TRUE");
        player->setOption(L"thirdPersonCam.smoothingTau", L"0");
    }
};

TEST_F(GPlayerThirdPerson, ACameraOffsetAndTheBrowserObjectSetTheOneFlagTheFrameRendersBy)
{
    ASSERT_TRUE(load("DEF C Camera { position 0 0 5 }\nShape { geometry Box { } }\n"));
    ASSERT_TRUE(frames());
    EXPECT_FALSE(player->isThirdPersonView());

    send(L"C", L"offset", L"5 0 0");
    EXPECT_TRUE(player->isThirdPersonView());
    EXPECT_EQ(player->followDolly.getValue().z, -5.0f);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(&player->getCamera(), &player->getThirdPersonCamera());
    // 5 units behind the viewer's eye.
    EXPECT_NEAR(player->getCamera().eye.z - player->getWorldCamera().eye.z, 5.0f, 1e-4f);

    GvBrowserViewServices* view = player->getViewServices();
    ASSERT_NE(view, nullptr);
    view->setThirdPersonView(false);
    EXPECT_FALSE(player->navigation().thirdPersonView);
    EXPECT_EQ(&player->getCamera(), &player->getWorldCamera());
    view->setThirdPersonView(true);
    EXPECT_TRUE(player->navigation().thirdPersonView);
    send(L"C", L"offset", L"0 0 0");
    EXPECT_FALSE(player->isThirdPersonView());
}

// A thin wall at z = 8 stands between the viewer at z = 5 and the camera 5 units behind it.
TEST_F(GPlayerThirdPerson, AWallBetweenViewerAndCameraKeepsTheCameraInFrontOfIt)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 5 }\n"
                     "Transform { translation 0 0 8 children Shape { geometry Box { size 20 20 0.2 } } }\n"));
    ASSERT_TRUE(frames());
    player->navigation().setThirdPersonView({5.0f, 0.0f, 0.0f});
    struct Case {
        const wchar_t* collision;
        float lowest;
        float highest;
    };
    // With the probe the camera's near plane, a tenth ahead of its eye, stops at the wall's front at 7.9.
    const Case cases[] = {{L"TRUE", 5.0f, 8.05f}, {L"FALSE", 9.99f, 10.01f}};
    for (const Case& c : cases) {
        player->setOption(L"thirdPersonCam.collisionDetection", c.collision);
        ASSERT_TRUE(frames(3));
        const float z = player->getThirdPersonCamera().eye.z;
        EXPECT_GT(z, c.lowest) << c.collision;
        EXPECT_LT(z, c.highest) << c.collision;
    }
}

// A press in FOLLOW picks with kind 5: the hit becomes the target, and the viewer travels with it.
TEST_F(GPlayerThirdPerson, AFollowedNodeCarriesTheViewerAlong)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 10 }\n"
                     "DEF T Transform { children Shape { geometry Box { } } }\n"));
    ASSERT_TRUE(frames());
    CNavigation& navigation = player->navigation();
    navigation.setMode(CNavigation::kModeFollow, false);
    navigation.followTargetPending = false;

    // Only kind 5 hands the hit to the controller; the others record it.
    for (const int32_t kind : {0, 4, 6}) {
        EXPECT_NE(player->pickAtPoint(0.0f, 0.0f, kind), 0u) << kind;
        EXPECT_TRUE(player->getLastHit()) << kind;
        EXPECT_FALSE(navigation.followTargetPending) << kind;
        EXPECT_TRUE(navigation.followPath.isEmpty()) << kind;
    }
    EXPECT_NE(player->pickAtPoint(0.0f, 0.0f, 5), 0u);
    ASSERT_TRUE(navigation.followTargetPending);
    EXPECT_FALSE(navigation.followPath.isEmpty());
    EXPECT_NEAR(navigation.lastFollowPosition.z, 1.0f, 1e-4f);

    const GCamera& camera = player->getNavigationCamera();
    const Point3<float> eye = camera.eye;
    const Point3<float> target = camera.target;
    send(L"T", L"translation", L"1 0 0");
    ASSERT_TRUE(frames());
    EXPECT_NEAR(camera.eye.x - eye.x, 1.0f, 1e-4f);
    EXPECT_NEAR(camera.eye.z - eye.z, 0.0f, 1e-4f);
    EXPECT_NEAR(camera.target.x - target.x, 1.0f, 1e-4f);
    EXPECT_NEAR(camera.target.y - target.y, 0.0f, 1e-4f);
}

// The trailing camera shows the bound avatar through its switch while it is on, and hides it when it is off.
TEST_F(GPlayerThirdPerson, SwitchingTheViewShowsAndHidesTheAvatar)
{
    ASSERT_TRUE(load("DEF C Camera { position 0 0 5 }\nDEF A Shape { geometry Box { } }\n"));
    ASSERT_TRUE(frames());
    GvNode* figure = named(L"A");
    player->myAvatar.setValue(figure);
    player->setMyAvatarNode(figure);
    auto* chooser = rtCast<GvSwitch>(player->boundAvatar.getValue());
    ASSERT_NE(chooser, nullptr);
    for (const wchar_t* offset : {L"5 0 0", L"0 0 0", L"2 0.5 0", L"0 0 0"}) {
        send(L"C", L"offset", offset);
        const bool on = player->isThirdPersonView();
        EXPECT_EQ(on, offset[0] != L'0') << offset;
        EXPECT_EQ(chooser->whichChoice.getValue(), on ? 0 : -1) << offset;
        EXPECT_EQ(player->avatar().isShown(), on) << offset;
        EXPECT_EQ(player->boundAvatar.getValue(), chooser) << offset;
    }
}

}  // namespace
