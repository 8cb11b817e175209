#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GWorldLoader.h"
#include "core/GWorldServices.h"
#include "navigation/CEventDispatcher.h"
#include "navigation/CNavigation.h"
#include "navigation/GMultiSensorHandler.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "nodes/shape/GvShape.h"
#include "device/opengl/GOpenglDeviceWGL.h"
#include "server/GPlayerHost.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kSensorWidth = 64;
constexpr int32_t kSensorHeight = 48;

// A session's browser on an off-screen device walking, looking down -z at a Box of size 2 from z = 10, with
// a PlaneSensor beside the Box's Transform routed to it; the session's input chain.
struct GPlayerSensorInput : ::testing::Test {
    void SetUp() override
    {
        host.attach(nullptr);
        player = host.player();
        auto device = std::make_unique<GOpenglDeviceWGL>(nullptr);
        ASSERT_TRUE(testsupport::setUpOffscreenDevice(*device, kSensorWidth, kSensorHeight));
        player->adoptDevice(std::move(device));
        player->setWindowSize(kSensorWidth, kSensorHeight);

        sensor = new GvPlaneSensor;
        auto* shape = new GvShape;
        auto* box = new GvBox;
        box->size.setValue(2.0f, 2.0f, 2.0f);
        shape->geometry.setValue(box);
        mover = new GvTransform;
        mover->children.append(shape);
        auto* group = new GvGroup;
        group->children.append(sensor);
        group->children.append(mover);
        auto* world = new GvScene;
        world->addChild(group);
        ASSERT_TRUE(addRoute(sensor, sensor->getFieldTable()->findEventOut(L"translation", true), mover,
                             mover->getFieldTable()->findEventIn(L"translation", true), false));
        ASSERT_EQ(player->replaceWorld(world, nullptr, false, false), 0);
        player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                     GCamera::kFitModeFit, 0.8);
        player->navigation().setMode(CNavigation::kModeWalk, false);
        ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    }
    void TearDown() override { host.release(); }

    // Press at from, move upwards in steps of 14 pixels with frames between, release; the eye's change. In
    // WALK such a drag through the navigation moves the eye forward; navigated tells whether it started.
    Point3<float> drag(const Point3<float>& from, int steps)
    {
        const Point3<float> before = player->viewpointPosition.getValue();
        dispatcher().onMouseMove(0, from);
        dispatcher().onButtonDown(0x1, from);
        for (int i = 1; i <= steps; ++i) {
            dispatcher().onMouseMove(0x1, Point3<float>{from.x, from.y - 14.0f * static_cast<float>(i), 0.0f});
            navigated = navigated || player->isNavigating.getValue() != 0;
            for (int frame = 0; frame < 8; ++frame) {
                dispatcher().idleHandlers();
                EXPECT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
            }
        }
        dispatcher().onButtonUp(0x1, Point3<float>{from.x, from.y - 14.0f * static_cast<float>(steps), 0.0f});
        return player->viewpointPosition.getValue() - before;
    }

    GPlayerHost host;
    GPlayer* player = nullptr;
    CEventDispatcher& dispatcher() { return host.dispatcher(); }
    GvPlaneSensor* sensor = nullptr;
    GvTransform* mover = nullptr;
    bool navigated = false;
    const RECT window{0, 0, kSensorWidth, kSensorHeight};
};

// A press on the box makes one sensor handler through the browser's press pick and activates the sensor;
// the drag moves the sensor's translation upwards while the eye stays, since the moves never reach the
// navigation; the release ends it with the offset.
TEST_F(GPlayerSensorInput, DraggingASensorLeavesTheViewWhereItIs)
{
    GMultiSensorHandler& handler = *dispatcher().getSensorHandler();
    dispatcher().onMouseMove(0, Point3<float>{32, 24, 0});
    dispatcher().onButtonDown(0x1, Point3<float>{32, 24, 0});
    ASSERT_EQ(handler.handlers.size(), 1u);
    EXPECT_EQ(handler.handlers[0].kind, GSensorHandler::kKindPlane);
    EXPECT_NE(handler.pickResult & 0x10u, 0u);
    EXPECT_TRUE(sensor->isActive.getValue());
    EXPECT_TRUE(sensor->isOver.getValue());
    dispatcher().onButtonUp(0x1, Point3<float>{32, 24, 0});
    EXPECT_TRUE(handler.handlers.empty());
    EXPECT_FALSE(sensor->isActive.getValue());

    const Point3<float> moved = drag({32, 29, 0}, 3);
    EXPECT_FALSE(navigated);
    EXPECT_LT(moved.length(), 1e-4f);
    EXPECT_GT(sensor->translation.getValue().y, 1.0f);
    EXPECT_NEAR(sensor->translation.getValue().x, 0.0f, 1e-3f);
    EXPECT_EQ(sensor->offset.getValue().y, sensor->translation.getValue().y);
    EXPECT_EQ(mover->translation.getValue().y, sensor->translation.getValue().y);
    EXPECT_FALSE(player->navigation().pickSuppressed);
}

// A new world in the middle of a drag detaches the sensor handlers from the old world's sensors: later moves
// drive nothing of it (they are left to the navigation), and the release drops the handlers.
TEST_F(GPlayerSensorInput, ANewWorldEndsTheDragOfTheOldOne)
{
    const GvNodeHandle oldSensor(sensor);
    GMultiSensorHandler& handler = *dispatcher().getSensorHandler();
    dispatcher().onMouseMove(0, Point3<float>{32, 29, 0});
    dispatcher().onButtonDown(0x1, Point3<float>{32, 29, 0});
    ASSERT_EQ(handler.handlers.size(), 1u);
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
    EXPECT_EQ(handler.handlers[0].sensor.get(), nullptr);
    dispatcher().onMouseMove(0x1, Point3<float>{32, 15, 0});
    EXPECT_EQ(sensor->translation.getValue().y, 0.0f);
    EXPECT_TRUE(sensor->isActive.getValue());
    dispatcher().onButtonUp(0x1, Point3<float>{32, 15, 0});
    EXPECT_TRUE(handler.handlers.empty());
}

// While a navigation drag suppresses picks, the press pick finds nothing. The same drag as above beside
// the box, where no sensor is, walks: the eye moves.
TEST_F(GPlayerSensorInput, TheSameDragBesideTheBoxNavigates)
{
    player->navigation().pickSuppressed = true;
    GSensorHandlerList handlers(nullptr);
    EXPECT_EQ(player->pickAtPoint(0.0f, 0.0f, 3, 0, &handlers), 0u);
    EXPECT_TRUE(handlers.empty());
    player->navigation().pickSuppressed = false;
    EXPECT_EQ(player->pickAtPoint(0.0f, 0.0f, 3, 0, &handlers) & 0x10u, 0x10u);
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_EQ(handlers[0].sensor.get(), sensor);
    EXPECT_EQ(handlers[0].path.getCount(), 2);

    const Point3<float> moved = drag({4, 46, 0}, 3);
    EXPECT_TRUE(navigated);
    EXPECT_GT(moved.length(), 0.0f);
    EXPECT_FALSE(sensor->isActive.getValue());
    EXPECT_EQ(sensor->translation.getValue().y, 0.0f);
}

// The start scene, read from the install folder's "logoScene.wrl" as the session's browser reads it, takes
// the page's clicks before any world: a click beside its box leaves the TouchSensor alone, a click on the
// box fires it and its route. Once a world is set the scene is gone and a click there fires nothing.
TEST(GPlayerBuiltinSceneInput, AClickOnTheStartScenesTouchSensorFiresIt)
{
    testsupport::TempFolder install{"telvora-builtin"};
    std::ofstream(install.path() + "/logoScene.wrl")
        << "#VRML V2.0 utf8\n"
           "Group { children [ DEF TOUCH TouchSensor { }\n"
           "  Shape { geometry Box { size 2 2 2 } } ] }\n"
           "DEF CLOCK TimeSensor { cycleInterval 1000 }\n"
           "ROUTE TOUCH.touchTime TO CLOCK.set_startTime\n";
    // The node classes and readers the service's engine holder makes at its start.
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    installSceneFormats();
    testsupport::RecordingReporter reporter;
    GPlayerHost host;
    host.attach(&reporter);
    GPlayer* player = host.player();
    auto device = std::make_unique<GOpenglDeviceWGL>(nullptr);
    ASSERT_TRUE(testsupport::setUpOffscreenDevice(*device, kSensorWidth, kSensorHeight));
    player->adoptDevice(std::move(device));
    player->setWindowSize(kSensorWidth, kSensorHeight);
    ASSERT_GE(player->worldLoader().loadBuiltinScene(utf8ToStdWide(install.path()).c_str()), 0);
    GvScene* builtin = player->worldServices().builtinScene();
    ASSERT_NE(builtin, nullptr);
    ASSERT_TRUE(player->worldServices().isBuiltinSceneShown());
    EXPECT_TRUE(reporter.records().empty()) << reporter.records().front();
    ASSERT_EQ(builtin->children.getCount(), 2);
    auto* group = rtCast<GvGroup>(builtin->children.get1Value(0));
    ASSERT_NE(group, nullptr);
    auto* touch = rtCast<GvTouchSensor>(group->children.get1Value(0));
    GvNode* clock = builtin->children.get1Value(1);
    ASSERT_NE(touch, nullptr);
    ASSERT_NE(clock, nullptr);
    player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                 GCamera::kFitModeFit, 0.8);
    const RECT window{0, 0, kSensorWidth, kSensorHeight};
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));

    CEventDispatcher& dispatcher = host.dispatcher();
    const auto click = [&](const Point3<float>& at) {
        dispatcher.onMouseMove(0, at);
        dispatcher.onButtonDown(0x1, at);
        const bool active = touch->isActive.getValue();
        dispatcher.onButtonUp(0x1, at);
        return active;
    };
    const double untouched = touch->touchTime.getValue();
    EXPECT_FALSE(click({3, 3, 0}));
    EXPECT_EQ(touch->touchTime.getValue(), untouched);
    EXPECT_TRUE(click({32, 24, 0}));
    EXPECT_FALSE(touch->isActive.getValue());
    const double fired = touch->touchTime.getValue();
    EXPECT_GT(fired, 0.0);
    auto* startTime = rtCast<GvSFTime>(clock->getFieldByName(L"startTime"));
    ASSERT_NE(startTime, nullptr);
    EXPECT_EQ(startTime->getValue(), fired);

    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    EXPECT_FALSE(click({32, 24, 0}));
    EXPECT_EQ(touch->touchTime.getValue(), fired);
}

}  // namespace
