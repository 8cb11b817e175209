// The session's input chain over a real browser: mode changes of the browser's navigation reach the
// default handler, GAME looks around through the session's own pointer, and picks wait while navigation
// holds the pointer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/Matrix.h"
#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerHostNotify.h"
#include "core/GPlayerNavigationHost.h"
#include "core/GPlayerNavigationWorld.h"
#include "core/GPlayerOptions.h"
#include "navigation/CDefaultEventHandler.h"
#include "navigation/CDeviceHandler.h"
#include "navigation/CEventDispatcher.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationInput.h"
#include "navigation/GMultiSensorHandler.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/core/GvEvent.h"
#include "nodes/keydevicesensor/GvMouseSensor.h"
#include "nodes/shape/GvShape.h"
#include "platform/win32/Bitmap.h"
#include "server/GPlayerHost.h"
#include "core/GPlayerInput.h"
#include "traversal/GCamera.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// A session's engine looking down -z at a unit Box from z = 10.
struct GPlayerInputChain : ::testing::Test {
    void SetUp() override
    {
        host.attach(nullptr);
        ASSERT_TRUE(host.initialize(kWidth, kHeight));
        player = host.player();
        player->setOption(L"relativeTime", L"TRUE");
        auto* shape = new GvShape;
        shape->geometry.setValue(new GvBox);
        auto* world = new GvScene;
        world->addChild(shape);
        ASSERT_EQ(player->replaceWorld(world, nullptr, true, false), 0);
        player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                     GCamera::kFitModeFit, 0.8);
        frame();
    }
    void TearDown() override { host.release(); }

    void frame()
    {
        host.dispatcher().idleHandlers();
        ASSERT_TRUE(player->frameRenderer().renderFrame(RECT{0, 0, kWidth, kHeight}, GPlayer::kFrameNoPresent));
    }
    CDefaultEventHandler& handler() { return *host.dispatcher().getDefaultHandler(); }
    // The hover pick at the centre, where the Box is.
    bool hoverHits()
    {
        player->picker().setLastHit(nullptr);
        handler().player->pickAt(Point3<float>{0.0f, 0.0f, 0.0f}, 1);
        return player->picker().lastHit() != nullptr;
    }

    GPlayerHost host;
    GPlayer* player = nullptr;
};

// Selecting GAME starts mouse-look with the pointer held at the window's centre (the page's pointer is not
// known yet); page moves turn the view by their steps, continuing from the held pointer; picks wait
// meanwhile. Selecting WALK ends the look, and picks find the Box again.
TEST_F(GPlayerInputChain, GameModeLooksAroundThroughTheSessionPointer)
{
    ASSERT_TRUE(hoverHits());
    player->navigation().setMode(CNavigation::kModeGame, false);
    ASSERT_TRUE(handler().gameLook);
    EXPECT_EQ(handler().gameCursorX, kWidth / 2);
    EXPECT_EQ(handler().gameCursorY, kHeight / 2);
    EXPECT_NE(player->isNavigating.getValue(), 0);
    EXPECT_FALSE(hoverHits());

    CEventDispatcher& d = host.dispatcher();
    const Point3<float> eye = player->getNavigationCamera().eye;
    const Point3<float> before = player->getNavigationCamera().target - eye;
    // The page's first position makes no step; the next one is 20 pixels to its right.
    EXPECT_EQ(d.onMouseMove(0, Point3<float>{5, 5, 0}), 1);
    EXPECT_EQ(d.lastPoint.x, float(kWidth / 2));
    EXPECT_EQ(d.onMouseMove(0, Point3<float>{25, 5, 0}), 1);
    EXPECT_EQ(d.lastPoint.x, float(kWidth / 2 + 20));
    for (int i = 0; i < 6; ++i)
        frame();
    const Point3<float> after = player->getNavigationCamera().target - player->getNavigationCamera().eye;
    // A look to the right turns the view direction towards +x.
    EXPECT_GT(after.x / after.length() - before.x / before.length(), 0.01f);
    // The pointer went back to the held point, so the page's next step of 20 is again a step of 20.
    EXPECT_EQ(d.onMouseMove(0, Point3<float>{45, 5, 0}), 1);
    EXPECT_EQ(d.lastPoint.x, float(kWidth / 2 + 20));

    player->navigation().setMode(CNavigation::kModeWalk, false);
    EXPECT_FALSE(handler().gameLook);
    EXPECT_FALSE(player->navigation().pickSuppressed);
    EXPECT_EQ(player->isNavigating.getValue(), 0);
    // Away from navigation the session's pointer is the page's again.
    d.onMouseMove(0, Point3<float>{50, 6, 0});
    EXPECT_EQ(d.lastPoint.x, 50.0f);
    player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                 GCamera::kFitModeFit, 0.8);
    frame();
    EXPECT_TRUE(hoverHits());
}

// Control during an EXAMINE drag switches to the alternate pan: the session's pointer is placed over the
// rotation centre's place on the view, the page's later steps move it from there, and the centre follows.
TEST_F(GPlayerInputChain, ControlDuringAnExamineDragHoldsThePointerOverTheRotationCentre)
{
    player->navigation().setMode(CNavigation::kModeExamine, false);
    player->navigation().rotationCenter = {0.0f, 0.0f, 0.0f};
    CEventDispatcher& d = host.dispatcher();
    d.onMouseMove(0, Point3<float>{10, 10, 0});
    d.onButtonDown(0x1, Point3<float>{10, 10, 0});
    d.onMouseMove(0x1, Point3<float>{30, 10, 0});
    ASSERT_TRUE(handler().dragging);
    handler().onKeyDown(0x8, 17);
    ASSERT_EQ(player->navigation().effectiveMode, CNavigation::kModeMove);
    Point3<float> centre{};
    player->normalizedToWindow(Point3<float>{0.0f, 0.0f, 0.0f}, centre);
    EXPECT_NEAR(handler().point.x, centre.x, 0.5f);
    EXPECT_NEAR(handler().point.y, centre.y, 0.5f);
    d.onMouseMove(0x1, Point3<float>{35, 10, 0});
    EXPECT_NEAR(d.lastPoint.x, centre.x + 5.0f, 0.5f);
    EXPECT_NEAR(d.lastPoint.y, centre.y, 0.5f);
    // The pan grabbed the centre: it follows the pointer across the view.
    for (int i = 0; i < 8; ++i)
        frame();
    Point3<float> pointer{};
    player->windowToNormalized(d.lastPoint, pointer);
    const Point3<float> onView = player->navigation().getRotationCenterOnScreen();
    EXPECT_NEAR(onView.x, pointer.x, 0.03f);
    EXPECT_NEAR(onView.y, pointer.y, 0.03f);
    handler().onKeyUp(0, 17);
    EXPECT_EQ(player->navigation().effectiveMode, CNavigation::kModeExamine);
    d.onButtonUp(0x1, Point3<float>{35, 10, 0});
    EXPECT_FALSE(handler().dragging);
}

// The wheel's hover pick follows the browser's "sensorEnable" option: without geometry sensors it does not
// pick.
TEST_F(GPlayerInputChain, TheWheelPicksOnlyWithGeometrySensorsEnabled)
{
    CEventDispatcher& d = host.dispatcher();
    const Point3<float> centre{kWidth / 2, kHeight / 2, 0};
    player->picker().setLastHit(nullptr);
    ASSERT_TRUE(player->setOption(L"sensorEnable", L"GEOMETRY=false"));
    d.onMouseWheel(0, 120, centre);
    EXPECT_EQ(player->picker().lastHit(), nullptr);
    ASSERT_TRUE(player->setOption(L"sensorEnable", L"Touch"));
    d.onMouseWheel(0, 120, centre);
    EXPECT_NE(player->picker().lastHit(), nullptr);
}

// A ROTATE press with the view upside down turns drags the other way until the release.
TEST_F(GPlayerInputChain, RotateDragsTurnTheOtherWayWithTheViewUpsideDown)
{
    player->navigation().setMode(CNavigation::kModeRotate, false);
    CEventDispatcher& d = host.dispatcher();
    d.onButtonDown(0x1, Point3<float>{10, 10, 0});
    EXPECT_FALSE(player->navigationInput().invertRotate);
    d.onButtonUp(0x1, Point3<float>{10, 10, 0});
    player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
                                                 GCamera::kFitModeFit, 0.8);
    d.onButtonDown(0x1, Point3<float>{10, 10, 0});
    EXPECT_TRUE(player->navigationInput().invertRotate);
    d.onButtonUp(0x1, Point3<float>{10, 10, 0});
    EXPECT_FALSE(player->navigationInput().invertRotate);
}

// The chain drives the browser's own input mapper: it takes no motion slot of its own, and the arrow keys
// move the browser mapper's slot.
TEST_F(GPlayerInputChain, TheChainDrivesTheBrowsersInputMapper)
{
    const size_t slots = player->navigation().motionSlots().size();
    {
        GPlayerInput second(*player);
        EXPECT_EQ(player->navigation().motionSlots().size(), slots);
        EXPECT_EQ(&second.input(), &player->navigationInput());
    }
    player->navigation().setMode(CNavigation::kModeWalk, false);
    EXPECT_EQ(handler().onKeyDown(0, 38), 1);
    const CNavigation::MotionSlot& slot =
        player->navigation().motionSlots()[static_cast<size_t>(player->navigationInput().slot)];
    EXPECT_TRUE(std::any_of(slot.speed.begin(), slot.speed.end(), [](float v) { return v != 0.0f; }));
    handler().onKeyUp(0, 38);
    EXPECT_TRUE(std::all_of(slot.speed.begin(), slot.speed.end(), [](float v) { return v == 0.0f; }));
}

// A MouseSensor centring the pointer holds the session's pointer at the view's centre: the page's steps move
// it from there, the sensor reports each offset and puts it back; the machine's pointer is never asked for.
// Released, the session's pointer is the page's again.
TEST_F(GPlayerInputChain, ACentringMouseSensorHoldsTheSessionPointerAtTheViewCentre)
{
    auto* mouse = new GvMouseSensor;
    auto* world = new GvScene;
    world->addChild(mouse);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, false), 0);
    CEventDispatcher& d = host.dispatcher();
    const Point3<float> centre{float(kWidth / 2), float(kHeight / 2), 0.0f};
    d.onMouseMove(0, Point3<float>{5, 5, 0});

    mouse->centerMousePos.setValue(true);
    EXPECT_EQ(host.control()->appliedCursor(), GPlayerControl::kForcedCursor);
    EXPECT_EQ(mouse->client.getValue().x, centre.x);
    EXPECT_EQ(mouse->client.getValue().y, centre.y);
    for (float page : {11.0f, 17.0f}) {
        d.onMouseMove(0, Point3<float>{page, 5, 0});
        EXPECT_EQ(d.lastPoint.x, centre.x + 6.0f);
        EXPECT_EQ(d.lastPoint.y, centre.y);
        Point3<float> offset{};
        player->windowToNormalized(d.lastPoint, offset);
        EXPECT_GT(offset.x, 0.0f);
        EXPECT_FLOAT_EQ(mouse->positionDelta.getValue().x, offset.x);
        EXPECT_EQ(mouse->client.getValue().x, centre.x + 6.0f);
    }

    mouse->centerMousePos.setValue(false);
    EXPECT_EQ(host.control()->appliedCursor(), GPlayerControl::kInitialCursorState);
    d.onMouseMove(0, Point3<float>{20, 7, 0});
    EXPECT_EQ(d.lastPoint.x, 20.0f);
    EXPECT_EQ(d.lastPoint.y, 7.0f);

    // A world that goes while its sensor centres lets the pointer go with it.
    mouse->centerMousePos.setValue(true);
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, false), 0);
    EXPECT_EQ(host.control()->appliedCursor(), GPlayerControl::kInitialCursorState);
    d.onMouseMove(0, Point3<float>{30, 9, 0});
    EXPECT_EQ(d.lastPoint.x, 30.0f);
}

// The key commands switch the browser's own settings and tell an attached host notification object; the
// process's matrix routines, shared by every session, stay as they are. The viewpoint goes to the session's
// own clipboard.
TEST_F(GPlayerInputChain, KeyCommandsSwitchTheBrowsersOwnSettings)
{
    struct Notifier : GPlayerHostNotify {
        void showMessage(const wchar_t* text, int32_t) override { messages.emplace_back(text); }
        void runF7Command() override { ++f7; }
        std::vector<std::wstring> messages;
        int f7 = 0;
    } notifier;
    CDeviceHandler& handler = *host.dispatcher().getDeviceHandler();
    const bool simd = simdMatrixRoutinesInUse();
    const bool occlusion = player->options().occlusionCulling;
    const bool frustum = player->options().viewCulling;
    EXPECT_EQ(handler.onKeyDown(CDeviceHandler::kControl, 'O'), 0);
    EXPECT_NE(player->options().occlusionCulling, occlusion);
    EXPECT_EQ(handler.onKeyDown(CDeviceHandler::kShift, 'V'), 0);
    EXPECT_NE(player->options().viewCulling, frustum);
    EXPECT_EQ(handler.onKeyDown(CDeviceHandler::kControl, 'K'), 0);
    EXPECT_EQ(simdMatrixRoutinesInUse(), simd);
    // F7 is the host's: without one the key goes on.
    EXPECT_EQ(handler.onKeyDown(0, 118), 0);

    player->input().setHostNotifier(&notifier);
    EXPECT_EQ(handler.onKeyDown(0, 119), 1);
    EXPECT_TRUE(player->navigation().coordinateDisplay);
    EXPECT_EQ(handler.onKeyDown(0, 118), 1);
    EXPECT_EQ(notifier.f7, 1);
    EXPECT_EQ(handler.onKeyDown(CDeviceHandler::kControl, 'O'), 0);
    EXPECT_EQ(notifier.messages,
              (std::vector<std::wstring>{L"Coorddisplay is now On", L"Occlusion Culling is now " +
                                                                         std::wstring(occlusion ? L"On" : L"Off")}));
    player->input().setHostNotifier(nullptr);

    EXPECT_EQ(handler.onKeyDown(CDeviceHandler::kShift, 119), 0);
    EXPECT_EQ(player->navigationWorld().clipboardText().rfind("Viewpoint", 0), 0u);
}

}  // namespace

// The option "sensorEnable" reaches the mask the browser's pick consults.
TEST(GPlayerSensorEnableOption, NamesSetAndClearThePicksMask)
{
    GPlayerHandle player = GPlayer::create();
    const uint32_t before = player->options().sensorEnable;
    EXPECT_TRUE(player->setOption(L"sensorEnable", L"Touch=FALSE,Anchor=false"));
    EXPECT_EQ(player->options().sensorEnable, before & ~0x202u);
    EXPECT_TRUE(player->setOption(L"sensorEnable", L"Touch"));
    EXPECT_EQ(player->options().sensorEnable, before & ~0x200u);
    player->shutdown();
}

namespace {

// A handler beside the standard ones.
class IdleHandler : public GEventHandler {};

}  // namespace

// Every browser fills its input chain when it is made, its device handler's record being the browser's
// "event"; shutting down removes only the standard handlers, and the browser's end removes nothing more.
TEST(GPlayerStandardChain, TheBrowserFillsItsChainWhenMadeAndEmptiesItWhenItShutsDown)
{
    IdleHandler other;
    GPlayerHandle player = GPlayer::create();
    CEventDispatcher& d = player->eventDispatcher();
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.entries[0].handler, d.getDeviceHandler());
    EXPECT_EQ(d.entries[1].handler, d.getSensorHandler());
    EXPECT_EQ(d.entries[2].handler, d.getDefaultHandler());
    EXPECT_EQ(player->event.getValue(), static_cast<GvNode*>(&d.getDeviceHandler()->record()));
    EXPECT_EQ(player->picker().sensorHandler(), d.getSensorHandler());
    EXPECT_EQ(player->navigationHost().handlers, &d);
    // Moves and the wheel are admitted to all three, keys to the device and default handlers only.
    for (const HandlerEntry& entry : d.entries) {
        EXPECT_NE(entry.mask & CEventDispatcher::kMouseMove, 0u);
        EXPECT_NE(entry.mask & CEventDispatcher::kMouseWheel, 0u);
        EXPECT_EQ((entry.mask & 0x20u) != 0, entry.handler != d.getSensorHandler());
    }
    d.addHandler(&other, CEventDispatcher::kEventMaskAll, 3);

    player->shutdown();
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].handler, &other);
    EXPECT_EQ(d.getDeviceHandler(), nullptr);
    EXPECT_EQ(player->picker().sensorHandler(), nullptr);
    EXPECT_EQ(player->navigationHost().handlers, nullptr);
    d.removeHandler(&other);
}

// A press and release on the Shape under an Anchor { url "#Far" } follow the link through the multi-sensor
// handler's release and the engine holder's player control: Far is bound.
TEST_F(GPlayerInputChain, AnAnchorClickBindsItsViewpoint)
{
    auto* world = new GvScene;
    world->setBrowser(player);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, false), 0);
    ASSERT_TRUE(world->addVrmlFromString(L"DEF Near Viewpoint { position 0 0 10 }\n"
                                         L"DEF Far Viewpoint { position 100 0 10 }\n"
                                         L"Anchor { url \"#Far\" children Shape { geometry Box { } } }\n",
                                         nullptr, nullptr));
    player->updateSceneInfo(0, 1);
    player->options().viewpointAnimation = false;
    frame();
    GvNode* far = world->getNameSpace()->findNode(GAtom(L"Far"));
    ASSERT_NE(far, nullptr);
    ASSERT_NE(player->boundViewpoint.getValue(), far);
    CEventDispatcher& d = host.dispatcher();
    const Point3<float> centre{kWidth / 2.0f, kHeight / 2.0f, 0.0f};
    d.onMouseMove(0, centre);
    frame();
    d.onButtonDown(0x1, centre);
    EXPECT_NE(player->picker().pendingAnchor(), nullptr);
    frame();
    d.onButtonUp(0x1, centre);
    frame();
    EXPECT_EQ(player->boundViewpoint.getValue(), far);
}
