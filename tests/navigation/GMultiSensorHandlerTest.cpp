#include "navigation/GMultiSensorHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "navigation/CEventDispatcher.h"
#include "navigation/GEventHandler.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "support/RecordingSensorHost.h"

namespace {

// Counts the moves and presses that get past the handlers before it.
class CountingHandler : public GEventHandler {
public:
    int32_t onMouseMove(uint32_t, const Point3<float>&, const Point3<float>&) override
    {
        ++moves;
        return 0;
    }
    int32_t onButtonDown(uint32_t, uint32_t, const Point3<float>&, const Point3<float>&, bool) override
    {
        ++presses;
        return 0;
    }
    int32_t moves = 0;
    int32_t presses = 0;
};

// The standard chain over a recording sensor host whose press picks hit a sensor of a Transform; a
// counting handler stands behind the multi-sensor handler in the default handler's place.
struct SensorChain {
    explicit SensorChain(GvNode* pressed = nullptr)
    {
        dispatcher.registerStandardHandlers(&host, nullptr, &host);
        dispatcher.addHandler(&behind, 0x2A0BFF, 3);
        if (pressed != nullptr) {
            group->children.append(pressed);
            host.sensor = pressed;
            host.hit.path = {group};
            host.hit.point = {0.0f, 0.0f, 0.0f};
            host.pressResult = ISensorHost::kResultSensor | 0x3;
        }
    }
    GMultiSensorHandler& handler() { return *dispatcher.getSensorHandler(); }
    // The window point over a world point (the host maps window points by 1/100).
    Point3<float> windowOf(const Point3<float>& world)
    {
        const Point3<float> s = host.screenOf(world);
        return {s.x * 100.0f, s.y * 100.0f, 0.0f};
    }

    RecordingSensorHost host;
    CountingHandler behind;
    CEventDispatcher dispatcher;
    GvNodeHandle groupHeld{new GvTransform};
    GvTransform* group = static_cast<GvTransform*>(groupHeld.get());
};

Point3<float> pointAt(float x, float y)
{
    return {x, y, 0.0f};
}

}  // namespace

// A press on a PlaneSensor leaves the press to navigation outside GAME mode (0) and takes it in GAME mode;
// the moves of the drag answer 1 either way, so nothing behind the handler sees them; the release ends the
// drag with the sensor's offset.
TEST(GMultiSensorHandler, PressOnAPlaneSensorTakesTheMovesOfTheDrag)
{
    for (const int32_t mode : {5, GMultiSensorHandler::kModeGame}) {
        GvNodeHandle sensor(new GvPlaneSensor);
        auto* plane = static_cast<GvPlaneSensor*>(sensor.get());
        SensorChain c(plane);
        c.host.mode = mode;
        const Point3<float> start = c.windowOf({0.0f, 0.0f, 0.0f});
        EXPECT_EQ(c.dispatcher.onButtonDown(0x1, start), mode == GMultiSensorHandler::kModeGame ? 1 : 0);
        EXPECT_EQ(c.behind.presses, mode == GMultiSensorHandler::kModeGame ? 0 : 1);
        ASSERT_EQ(c.handler().handlers.size(), 1u);
        EXPECT_TRUE(plane->isActive.getValue());
        EXPECT_EQ(c.dispatcher.onMouseMove(0x1, c.windowOf({1.0f, 0.5f, 0.0f})), 1);
        EXPECT_EQ(c.dispatcher.onMouseMove(0x1, c.windowOf({2.0f, 1.0f, 0.0f})), 1);
        EXPECT_EQ(c.behind.moves, 0);
        EXPECT_NEAR(plane->translation.getValue().x, 2.0f, 1e-3f);
        EXPECT_EQ(c.dispatcher.onButtonUp(0x1, c.windowOf({2.0f, 1.0f, 0.0f})), 0);
        EXPECT_FALSE(plane->isActive.getValue());
        EXPECT_NEAR(plane->offset.getValue().y, 1.0f, 1e-3f);
        EXPECT_TRUE(c.handler().handlers.empty());
        EXPECT_FALSE(c.handler().pressed);
        // After the release moves pass on.
        EXPECT_EQ(c.dispatcher.onMouseMove(0, c.windowOf({3.0f, 1.0f, 0.0f})), 0);
        EXPECT_EQ(c.behind.moves, 1);
    }
}

// The gates: no geometry sensor kind enabled ("Key" only), or GAME navigation in motion, and every pointer
// event passes untouched, without a pick; a press with both buttons is ignored.
TEST(GMultiSensorHandler, ClosedGatesAndTwoButtonPressesAreIgnored)
{
    struct Case {
        uint32_t sensorEnable;
        int32_t mode;
        bool moving;
        uint32_t buttons;
    };
    const Case cases[] = {{0x100, GMultiSensorHandler::kModeGame, false, 0x1},
                          {0xBFFFFFFF, GMultiSensorHandler::kModeGame, true, 0x1},
                          {0xBFFFFFFF, 5, false, 0x3}};
    for (const Case& k : cases) {
        GvNodeHandle sensor(new GvPlaneSensor);
        SensorChain c(sensor.get());
        c.dispatcher.sensorEnable = k.sensorEnable;
        c.host.mode = k.mode;
        c.host.moving = k.moving;
        GMultiSensorHandler& h = c.handler();
        EXPECT_EQ(h.onButtonDown(0, k.buttons, pointAt(0, 0), pointAt(0, 0), false), 0);
        EXPECT_FALSE(h.pressed);
        EXPECT_TRUE(h.handlers.empty());
        if (k.buttons == 0x3)
            continue;
        EXPECT_EQ(h.onMouseMove(0x1, pointAt(10, 10), pointAt(0.1f, 0.1f)), 0);
        EXPECT_EQ(h.onHover(0, 0, pointAt(10, 10), pointAt(0.1f, 0.1f)), 0);
        EXPECT_EQ(h.onHitStatus(pointAt(10, 10), pointAt(0.1f, 0.1f), 1), 0);
        EXPECT_EQ(h.onButtonUp(0, 0x1, pointAt(10, 10), pointAt(0.1f, 0.1f)), 0);
        EXPECT_TRUE(c.host.picks.empty());
    }
}

// A press that hit no sensor becomes navigation once the pointer leaves the 4-pixel drag rectangle: the
// release then ends the navigation drag and follows no Anchor. Within the rectangle the release follows
// the Anchor the press kept.
TEST(GMultiSensorHandler, PressWithoutSensorTurnsIntoNavigationBeyondTheDragRectangle)
{
    struct Case {
        Point3<float> release;
        bool movedAway;
    };
    const Case cases[] = {{pointAt(104, 96), false}, {pointAt(105, 100), true}, {pointAt(100, 95), true}};
    for (const Case& k : cases) {
        SensorChain c;
        GvNodeHandle anchor(new GvTransform);
        c.host.anchor = anchor.get();
        c.host.pressResult = ISensorHost::kResultAnchor | 0x1;
        EXPECT_EQ(c.dispatcher.onButtonDown(0x1, pointAt(100, 100)), 0);
        EXPECT_EQ(c.handler().anchor.get(), anchor.get());
        EXPECT_EQ(c.dispatcher.onMouseMove(0x1, k.release), 0);
        EXPECT_EQ(c.handler().movedAway, k.movedAway);
        EXPECT_EQ(c.dispatcher.onButtonUp(0x1, k.release), 0);
        EXPECT_EQ(c.host.navigationDragsEnded, k.movedAway ? 1 : 0);
        EXPECT_EQ(c.host.activated, k.movedAway ? std::vector<GvNode*>{} : std::vector<GvNode*>{anchor.get()});
        EXPECT_FALSE(c.handler().movedAway);
        EXPECT_EQ(c.handler().anchor.get(), nullptr);
        EXPECT_EQ(c.handler().pickResult, 0u);
    }
}

// Picks by purpose: a press, refreshes on moves, re-picks and releases, a hover; the hover answers 1 only
// when its pick hit something.
TEST(GMultiSensorHandler, PicksForEachEventWithItsPurpose)
{
    SensorChain c;
    GMultiSensorHandler& h = c.handler();
    EXPECT_EQ(h.onHover(0, 0, pointAt(0, 0), pointAt(0, 0)), 0);
    c.host.refreshResult = 1;
    EXPECT_EQ(h.onHover(0, 0, pointAt(0, 0), pointAt(0, 0)), 1);
    h.onButtonDown(0, 0x2, pointAt(0, 0), pointAt(0, 0), false);
    h.onMouseMove(0x2, pointAt(1, 0), pointAt(0.01f, 0));
    h.onHitStatus(pointAt(1, 0), pointAt(0.01f, 0), 1);
    h.onButtonUp(0, 0x2, pointAt(1, 0), pointAt(0.01f, 0));
    EXPECT_EQ(c.host.picks, (std::vector<int32_t>{6, 6, 3, 1, 1, 1}));
    // A release without the left or right bit only forgets the press result.
    h.pickResult = 0x10;
    EXPECT_EQ(h.onButtonUp(0, 0x10, pointAt(1, 0), pointAt(0.01f, 0)), 0);
    EXPECT_EQ(h.pickResult, 0u);
    EXPECT_EQ(c.host.picks.size(), 6u);
}

// A right release ends a TouchSensor's press without touchTime; a cancel of the drag through the navigation
// (onResetDrag) ends it too; resetSensors detaches the handlers, which the next end drops.
TEST(GMultiSensorHandler, ReleasesAndResetsEndTheSensorHandlers)
{
    {
        GvNodeHandle sensor(new GvTouchSensor);
        auto* touch = static_cast<GvTouchSensor*>(sensor.get());
        SensorChain c(touch);
        touch->isOver.setValue(true);
        const double before = touch->touchTime.getValue();
        c.dispatcher.onButtonDown(0x2, c.windowOf({0.0f, 0.0f, 0.0f}));
        EXPECT_TRUE(touch->isActive.getValue());
        c.dispatcher.onButtonUp(0x2, c.windowOf({0.0f, 0.0f, 0.0f}));
        EXPECT_FALSE(touch->isActive.getValue());
        EXPECT_EQ(touch->touchTime.getValue(), before);
    }
    {
        GvNodeHandle sensor(new GvPlaneSensor);
        auto* plane = static_cast<GvPlaneSensor*>(sensor.get());
        SensorChain c(plane);
        c.dispatcher.onButtonDown(0x1, c.windowOf({0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(c.handler().onResetDrag(1), 0);
        EXPECT_FALSE(plane->isActive.getValue());
        EXPECT_TRUE(c.handler().handlers.empty());
    }
    {
        GvNodeHandle sensor(new GvPlaneSensor);
        auto* plane = static_cast<GvPlaneSensor*>(sensor.get());
        SensorChain c(plane);
        c.dispatcher.onButtonDown(0x1, c.windowOf({0.0f, 0.0f, 0.0f}));
        c.handler().resetSensors();
        ASSERT_EQ(c.handler().handlers.size(), 1u);
        EXPECT_EQ(c.handler().handlers[0].sensor.get(), nullptr);
        EXPECT_EQ(c.dispatcher.onMouseMove(0x1, c.windowOf({1.0f, 0.0f, 0.0f})), 0);
        c.dispatcher.onButtonUp(0x1, c.windowOf({1.0f, 0.0f, 0.0f}));
        EXPECT_TRUE(c.handler().handlers.empty());
    }
}
