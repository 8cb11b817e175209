#include "navigation/CDefaultEventHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/CEventDispatcher.h"
#include "navigation/IInputHost.h"
#include "navigation/INavigationDriver.h"

namespace {

class NullHost : public IInputHost {
public:
    Point3<float> windowToNormalized(const Point3<float>& w) override { return {w.x / 100, w.y / 100, 0}; }
    uint32_t hitStatus() override { return 0; }
    void pickAt(const Point3<float>&, int32_t purpose) override { picks.push_back(purpose); }
    std::vector<int32_t> picks;
};

// Records what the handler asks of the navigation.
class RecordingDriver : public INavigationDriver {
public:
    int32_t selectedMode() const override { return mode; }
    int32_t currentMode() const override { return mode; }
    bool inputLocked() const override { return locked; }
    bool modeChangeAllowed() const override { return allowed; }
    bool beamToArmed() const override { return beam; }
    bool fixedRotationCenter() const override { return false; }
    void setNavigating(bool on) override { log += on ? "nav+ " : "nav- "; }
    void setPickSuppressed(bool on) override { suppressed = on; }
    void resetMotion() override { log += "reset "; }
    void pickRotationCenter(const Point3<float>&) override { log += "centre "; }
    void setPanAnchorByPick(const Point3<float>&) override {}
    void pickUnderCursor(const Point3<float>&) override { log += "beam "; }
    void setDragDirection(int32_t) override {}
    void onDrag(const Point2d<float>& axes, bool first) override
    {
        drags.push_back(axes);
        firsts.push_back(first);
    }
    void onWheel(int16_t delta, int32_t m, const Point3<float>&) override
    {
        wheelDelta = delta;
        wheelMode = m;
    }
    void setFastMode(bool on) override { fast = on; }
    void setBeamToArmed(bool on) override { beam = on; }
    void setMode(int32_t m, bool) override { mode = m; }
    void onKeyAxes(int32_t x, int32_t y, int32_t, int32_t) override
    {
        log += std::to_string(x) + "," + std::to_string(y) + " ";
    }
    void setAlternate(bool) override {}
    void setRotateInverted(bool) override {}

    int32_t mode = CDefaultEventHandler::kModeExamine;
    bool locked = false;
    bool allowed = true;
    bool fast = false;
    bool beam = false;
    bool suppressed = false;
    std::string log;
    std::vector<Point2d<float>> drags;
    std::vector<bool> firsts;
    int16_t wheelDelta = 0;
    int32_t wheelMode = -1;
};

struct Chain {
    NullHost host;
    RecordingDriver driver;
    CEventDispatcher dispatcher;
    Chain() { dispatcher.registerStandardHandlers(&host, &driver); }
    CDefaultEventHandler& handler() { return *dispatcher.getDefaultHandler(); }
};

Point3<float> at(float x, float y) { return {x, y, 0.0f}; }

}  // namespace

// Moves of 10 pixels or less after a press are no drag; 11 pixels on either axis start one, which holds the
// pointer until the release. In EXAMINE the first step passes (0, 0), later steps the difference.
TEST(CDefaultEventHandler, DragStartsBeyondTenPixelsAndPassesStepDifferencesInExamine)
{
    Chain c;
    EXPECT_EQ(c.dispatcher.onButtonDown(0x1, at(100, 100)), 0);
    EXPECT_EQ(c.driver.log, "centre ");
    EXPECT_EQ(c.dispatcher.onMouseMove(0x1, at(110, 90)), 0);
    EXPECT_FALSE(c.handler().dragging);
    EXPECT_EQ(c.dispatcher.onMouseMove(0x1, at(100, 111)), 1);
    EXPECT_TRUE(c.handler().dragging);
    EXPECT_TRUE(c.driver.suppressed);
    EXPECT_TRUE(c.dispatcher.holder);
    EXPECT_EQ(c.dispatcher.onMouseMove(0x1, at(104, 108)), 1);
    ASSERT_EQ(c.driver.drags.size(), 2u);
    EXPECT_EQ(c.driver.drags[0].x, 0.0f);
    EXPECT_EQ(c.driver.drags[0].y, 0.0f);
    EXPECT_EQ(c.driver.drags[1].x, 4.0f);
    EXPECT_EQ(c.driver.drags[1].y, -3.0f);
    EXPECT_EQ(c.driver.firsts, (std::vector<bool>{true, false}));

    EXPECT_EQ(c.dispatcher.onButtonUp(0x1, at(104, 108)), 1);
    EXPECT_EQ(c.driver.log, "centre nav+ nav- reset ");
    EXPECT_FALSE(c.driver.suppressed);
    EXPECT_FALSE(c.handler().dragging);
    EXPECT_FALSE(c.dispatcher.holder);
    // After the release moves are no drag.
    EXPECT_EQ(c.dispatcher.onMouseMove(0, at(300, 300)), 0);
}

// Outside the orbit modes the drag works like a joystick around the press point.
TEST(CDefaultEventHandler, WalkDragPassesOffsetFromThePressPoint)
{
    Chain c;
    c.driver.mode = CDefaultEventHandler::kModeWalk;
    c.dispatcher.onButtonDown(0x1, at(50, 50));
    c.dispatcher.onMouseMove(0x1, at(50, 39));
    c.dispatcher.onMouseMove(0x1, at(50, 0));
    ASSERT_EQ(c.driver.drags.size(), 2u);
    EXPECT_EQ(c.driver.drags[0].y, -11.0f);
    EXPECT_EQ(c.driver.drags[1].y, -50.0f);
    EXPECT_EQ(c.driver.log, "nav+ ");
}

// Presses that are not the left button alone, and a locked input, start no drag; a release without a drag
// consumes nothing, but in BEAM TO it moves to what was clicked.
TEST(CDefaultEventHandler, OnlyALeftPressOnUnlockedInputArmsADrag)
{
    struct Case {
        uint32_t buttons;
        bool locked;
    };
    for (const Case k : {Case{0x3, false}, Case{0x2, false}, Case{0x1, true}}) {
        Chain c;
        c.driver.locked = k.locked;
        c.dispatcher.onButtonDown(k.buttons, at(0, 0));
        EXPECT_EQ(c.dispatcher.onMouseMove(k.buttons, at(40, 40)), 0) << k.buttons;
        EXPECT_TRUE(c.driver.drags.empty());
    }
    Chain beam;
    beam.driver.mode = CDefaultEventHandler::kModeBeamTo;
    beam.dispatcher.onButtonDown(0x1, at(10, 10));
    beam.dispatcher.onMouseMove(0x1, at(15, 15));
    EXPECT_EQ(beam.dispatcher.onButtonUp(0x1, at(15, 15)), 0);
    EXPECT_EQ(beam.driver.log, "beam ");
}

// The wheel passes its delta as a signed 16-bit value with the selected mode, after the hover pick; a
// locked input still picks but consumes nothing.
TEST(CDefaultEventHandler, WheelPassesSignedDeltaUnlessLocked)
{
    Chain c;
    c.driver.mode = CDefaultEventHandler::kModeWalk;
    EXPECT_EQ(c.dispatcher.onMouseWheel(0, static_cast<uint32_t>(-120), at(5, 5)), 1);
    EXPECT_EQ(c.driver.wheelDelta, -120);
    EXPECT_EQ(c.driver.wheelMode, CDefaultEventHandler::kModeWalk);
    c.driver.locked = true;
    EXPECT_EQ(c.dispatcher.onMouseWheel(0, 120, at(5, 5)), 0);
    EXPECT_EQ(c.host.picks, (std::vector<int32_t>{1, 1}));
    c.dispatcher.sensorEnable = 0x100;
    c.dispatcher.onMouseWheel(0, 120, at(5, 5));
    EXPECT_EQ(c.host.picks.size(), 2u);
}

// F2 steps the selected mode, wrapping after BEAM TO to WALK, and still consumes the key when mode changes
// are not allowed; F3 arms the beam-to click while held.
TEST(CDefaultEventHandler, FunctionKeysStepTheModeAndArmBeamTo)
{
    struct Case {
        int32_t mode;
        bool allowed;
        int32_t after;
    };
    for (const Case k : {Case{5, true, 6}, Case{12, true, 1}, Case{12, false, 12}}) {
        Chain c;
        c.driver.mode = k.mode;
        c.driver.allowed = k.allowed;
        EXPECT_EQ(c.handler().onKeyDown(0, 113), 1);
        EXPECT_EQ(c.driver.mode, k.after) << k.mode << " " << k.allowed;
    }
    Chain c;
    c.driver.mode = CDefaultEventHandler::kModeWalk;
    EXPECT_EQ(c.handler().onKeyDown(0, 114), 1);
    EXPECT_TRUE(c.driver.beam);
    c.dispatcher.onButtonDown(0x1, at(10, 10));
    c.dispatcher.onButtonUp(0x1, at(10, 10));
    EXPECT_EQ(c.driver.log, "beam ");
    EXPECT_EQ(c.handler().onKeyUp(0, 114), 0);
    EXPECT_FALSE(c.driver.beam);
}

// Arrow keys hold their axis until released and are handed over together; Shift is the run flag; a
// locked input takes no key.
TEST(CDefaultEventHandler, ArrowKeysHoldAxesAndShiftRuns)
{
    Chain c;
    c.driver.mode = CDefaultEventHandler::kModeWalk;
    EXPECT_EQ(c.handler().onKeyDown(0, 38), 1);
    EXPECT_EQ(c.handler().onKeyDown(0, 37), 1);
    EXPECT_EQ(c.handler().onKeyUp(0, 38), 0);
    EXPECT_EQ(c.handler().onKeyDown(0, 16), 0);
    EXPECT_TRUE(c.driver.fast);
    c.handler().onKeyUp(0, 16);
    EXPECT_FALSE(c.driver.fast);
    EXPECT_EQ(c.driver.log, "0,-1 -1,-1 -1,0 ");
    c.handler().onCancel();
    EXPECT_EQ(c.handler().keyX, 0);
    c.driver.locked = true;
    EXPECT_EQ(c.handler().onKeyDown(0, 39), 0);
    EXPECT_EQ(c.handler().keyX, 0);
}
