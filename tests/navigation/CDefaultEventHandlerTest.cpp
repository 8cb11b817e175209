#include "navigation/CDefaultEventHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/CEventDispatcher.h"
#include "navigation/IInputHost.h"
#include "navigation/INavigationDriver.h"

namespace {

// A 200 x 100 window whose pointer can be placed; normalised points are window points / 100.
class NullHost : public IInputHost {
public:
    Point3<float> windowToNormalized(const Point3<float>& w) override { return {w.x / 100, w.y / 100, 0}; }
    Point3<float> normalizedToWindow(const Point3<float>& n) override { return {n.x * 100, n.y * 100, 0}; }
    uint32_t hitStatus() override { return 0; }
    void pickAt(const Point3<float>&, int32_t purpose) override { picks.push_back(purpose); }
    Point3<float> followPointer(const Point3<float>& w) override { return pointer = w; }
    bool pointerPosition(Point3<float>& w) override
    {
        w = pointer;
        return true;
    }
    bool placePointer(const Point3<float>& w) override
    {
        pointer = w;
        placed.push_back(w);
        return true;
    }
    bool clientSize(int32_t& w, int32_t& h) override
    {
        w = 200;
        h = 100;
        return true;
    }
    bool hasFocus() override { return focus; }
    bool isFullScreen() override { return fullScreen; }
    void setFullScreen(bool on) override { fullScreen = on; }
    void toggleUserInterface() override { ++toggles; }
    std::vector<int32_t> picks;
    Point3<float> pointer{};
    std::vector<Point3<float>> placed;
    bool focus = true;
    bool fullScreen = false;
    int32_t toggles = 0;
};

// Records what the handler asks of the navigation.
class RecordingDriver : public INavigationDriver {
public:
    int32_t selectedMode() const override { return mode; }
    int32_t currentMode() const override { return alternate ? alternateMode : mode; }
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
    bool isGeoMode() const override { return geo; }
    bool rotationCenterOnView(Point3<float>& n) override
    {
        n = centre;
        return true;
    }
    void reportWarning(const wchar_t* text) override { warnings.push_back(text); }
    void publishNavigating(bool on) override { navigatingField = on; }
    bool stopViewpointAnimation() override
    {
        log += "stop ";
        return animating;
    }
    bool goToFirstViewpoint() override
    {
        log += "first ";
        return viewpoints;
    }
    void startDefaultViewTransition() override { log += "default "; }
    void beginGameLook() override { log += "look+ "; }
    void endGameLook(double) override { log += "look- "; }
    void rampLook(double, float fx, float fy) override { looks.push_back({fx, fy}); }
    void onKeyAxes(int32_t x, int32_t y, int32_t s, int32_t a) override
    {
        log += std::to_string(x) + "," + std::to_string(y) + " ";
        axes = {x, y, s, a};
    }
    void setAlternate(bool on) override
    {
        alternate = on;
        log += on ? "alt+ " : "alt- ";
    }
    void setRotateInverted(bool) override {}

    int32_t mode = CDefaultEventHandler::kModeExamine;
    // The current mode while the alternate mode is on.
    int32_t alternateMode = CDefaultEventHandler::kModeExamineAlternate;
    bool alternate = false;
    bool geo = false;
    bool animating = false;
    bool viewpoints = false;
    Point3<float> centre{};
    std::vector<std::wstring> warnings;
    bool navigatingField = false;
    std::vector<Point2d<float>> looks;
    std::vector<int32_t> axes{0, 0, 0, 0};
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

// Control holds the alternate mode while any reason for it remains: releasing Control with the right-button
// reason still set keeps it, the right button's release ends it; focus loss drops the Control reason.
// Without mode switching the alternate mode never begins.
TEST(CDefaultEventHandler, ControlHoldsTheAlternateModeWhileAReasonRemains)
{
    Chain c;
    c.driver.mode = CDefaultEventHandler::kModeWalk;
    EXPECT_EQ(c.handler().onKeyDown(0x8, 17), 0);
    EXPECT_TRUE(c.handler().altActive);
    c.handler().altReasons |= 1u << CDefaultEventHandler::kAltRightButton;
    c.handler().onKeyUp(0, 17);
    EXPECT_TRUE(c.handler().altActive);
    EXPECT_EQ(c.dispatcher.onButtonUp(0x2, at(5, 5)), 0);
    EXPECT_FALSE(c.handler().altActive);
    EXPECT_EQ(c.driver.log, "alt+ 0,0 0,0 alt- ");

    c.driver.log.clear();
    c.handler().onKeyDown(0x8, 17);
    c.handler().onFocus(true);
    EXPECT_TRUE(c.handler().altActive);
    c.handler().onFocus(false);
    EXPECT_FALSE(c.handler().altActive);
    EXPECT_EQ(c.handler().altReasons, 0u);

    Chain fixed;
    fixed.driver.allowed = false;
    fixed.handler().onKeyDown(0x8, 17);
    EXPECT_FALSE(fixed.handler().altActive);
    EXPECT_EQ(fixed.driver.log.find("alt"), std::string::npos);
}

// Control during an EXAMINE drag pans from the rotation centre: the pointer is placed over the centre's
// view position (clamped to the view) and the drag passes normalised positions from there; releasing
// Control places the pointer back where the alternate mode began and the drag continues from it.
TEST(CDefaultEventHandler, AlternateModeDuringAnExamineDragPlacesThePointerOverTheCentre)
{
    Chain c;
    c.driver.centre = {0.5f, 3.0f, 0.7f};
    c.dispatcher.onButtonDown(0x1, at(20, 20));
    c.dispatcher.onMouseMove(0x1, at(40, 20));
    ASSERT_TRUE(c.handler().dragging);
    c.handler().onKeyDown(0x8, 17);
    ASSERT_EQ(c.host.placed.size(), 1u);
    EXPECT_EQ(c.host.placed[0].x, 50.0f);
    EXPECT_EQ(c.host.placed[0].y, 100.0f);
    EXPECT_EQ(c.handler().point.x, 50.0f);
    EXPECT_EQ(c.handler().altStartPoint.x, 40.0f);
    c.dispatcher.onMouseMove(0x1, at(60, 100));
    ASSERT_EQ(c.driver.drags.size(), 2u);
    EXPECT_FLOAT_EQ(c.driver.drags[1].x, 0.6f);
    EXPECT_FLOAT_EQ(c.driver.drags[1].y, 1.0f);

    c.handler().onKeyUp(0, 17);
    EXPECT_FALSE(c.handler().altActive);
    ASSERT_EQ(c.host.placed.size(), 2u);
    EXPECT_EQ(c.host.placed[1].x, 60.0f);
    EXPECT_EQ(c.handler().point.x, 60.0f);
    EXPECT_TRUE(c.handler().dragging);
}

// Control with Shift and a letter selects a mode with its message; in geo mode the letters of the modes
// with geo variants select those, the others warn and leave the mode; Control alone with a letter and
// letters without Control are not mode keys; Control with U toggles the overlay.
TEST(CDefaultEventHandler, LetterKeysSelectModes)
{
    struct Case {
        uint32_t modifiers;
        char key;
        bool geo;
        int32_t result;
        int32_t mode;  // the selected mode afterwards, from EXAMINE (18 in geo mode)
        const wchar_t* warning;
    };
    const Case cases[] = {
        {0xC, 'B', false, 1, 12, nullptr},   {0xC, 'E', false, 1, 5, nullptr},   {0xC, 'F', false, 1, 2, nullptr},
        {0xC, 'O', false, 1, 8, nullptr},    {0xC, 'P', false, 1, 6, nullptr},   {0xC, 'Q', false, 1, 7, nullptr},
        {0xC, 'R', false, 1, 4, nullptr},    {0xC, 'S', false, 1, 3, nullptr},   {0xC, 'W', false, 1, 1, nullptr},
        {0xC, 'Z', false, 1, 16, nullptr},   {0xC, 'E', true, 1, 18, nullptr},   {0xC, 'F', true, 1, 20, nullptr},
        {0xC, 'W', true, 1, 22, nullptr},    {0xC, 'R', true, 1, 4, nullptr},
        {0xC, 'P', true, 1, 18, L"Warning: PAN navigation not supported in geo mode."},
        {0xC, 'Q', true, 1, 18, L"Warning: GAME navigation not supported in geo mode."},
        {0xC, 'S', true, 1, 18, L"Warning: SLIDE navigation not supported in geo mode."},
        {0xC, 'Z', true, 1, 18, L"Warning: ZOOM navigation not supported in geo mode."},
        {0x8, 'W', false, 0, 5, nullptr},    {0x4, 'W', false, 0, 5, nullptr},   {0xC, 'X', false, 0, 5, nullptr},
    };
    for (const Case& k : cases) {
        Chain c;
        c.driver.geo = k.geo;
        c.driver.mode = k.geo ? 18 : CDefaultEventHandler::kModeExamine;
        EXPECT_EQ(c.handler().onKeyDown(k.modifiers, uint32_t(k.key)), k.result) << k.key << " " << k.geo;
        EXPECT_EQ(c.driver.mode, k.mode) << k.key << " " << k.geo;
        if (k.warning != nullptr)
            EXPECT_EQ(c.driver.warnings, (std::vector<std::wstring>{k.warning})) << k.key;
        else
            EXPECT_TRUE(c.driver.warnings.empty()) << k.key;
    }
    Chain c;
    EXPECT_EQ(c.handler().onKeyDown(0x8, 'U'), 1);
    EXPECT_EQ(c.handler().onKeyDown(0xC, 'U'), 1);
    EXPECT_EQ(c.host.toggles, 2);
    c.driver.allowed = false;
    EXPECT_EQ(c.handler().onKeyDown(0xC, 'W'), 1);
    EXPECT_EQ(c.driver.mode, CDefaultEventHandler::kModeExamine);
}

// The numeric-pad keys record the geo axis in geo modes only and never consume the key; a mode change keeps
// it in the geo modes and clears it elsewhere.
TEST(CDefaultEventHandler, GeoKeysHoldTheirAxisInGeoModesOnly)
{
    Chain c;
    c.driver.mode = 20;
    EXPECT_EQ(c.handler().onKeyDown(0, 107), 0);
    EXPECT_EQ(c.handler().keyGeo, -1);
    c.handler().onModeChanged(21, 20);
    EXPECT_EQ(c.handler().keyGeo, -1);
    EXPECT_EQ(c.handler().onKeyUp(0, 107), 0);
    EXPECT_EQ(c.handler().keyGeo, 0);
    EXPECT_EQ(c.handler().onKeyDown(0, 109), 0);
    EXPECT_EQ(c.handler().keyGeo, 1);
    c.handler().onModeChanged(CDefaultEventHandler::kModeWalk, CDefaultEventHandler::kModeWalk);
    EXPECT_EQ(c.handler().keyGeo, 0);

    c.driver.mode = CDefaultEventHandler::kModeWalk;
    EXPECT_EQ(c.handler().onKeyDown(0, 107), 0);
    EXPECT_EQ(c.handler().keyGeo, 0);
}

// Entering GAME with the focus starts mouse-look with the pointer held where it was (the window's centre
// when it was outside); a move looks by its distance from there, the smaller axis damped, and the pointer
// goes back; the letters move while looking; changing the selected mode ends the look at the next move.
TEST(CDefaultEventHandler, GameMouseLookTurnsByThePointersDistanceAndHoldsIt)
{
    Chain c;
    c.host.pointer = {300, 40, 0};
    c.driver.mode = CDefaultEventHandler::kModeGame;
    c.handler().onModeChanged(CDefaultEventHandler::kModeGame, CDefaultEventHandler::kModeGame);
    ASSERT_TRUE(c.handler().gameLook);
    EXPECT_EQ(c.handler().gameCursorX, 100);
    EXPECT_EQ(c.handler().gameCursorY, 50);
    EXPECT_TRUE(c.driver.navigatingField);
    EXPECT_EQ(c.driver.log, "look+ ");
    // A press in GAME arms no drag.
    c.dispatcher.onButtonDown(0x1, at(100, 50));
    EXPECT_FALSE(c.handler().pressed);

    EXPECT_EQ(c.dispatcher.onMouseMove(0, at(130, 40)), 1);
    ASSERT_EQ(c.driver.looks.size(), 1u);
    const float fx = 30.0f * CDefaultEventHandler::kLookPerPixel;
    const float fy = -10.0f * CDefaultEventHandler::kLookPerPixel;
    EXPECT_FLOAT_EQ(c.driver.looks[0].x, fx);
    EXPECT_FLOAT_EQ(c.driver.looks[0].y, fy * (0.8f * (10.0f / 30.0f) + 0.2f));
    EXPECT_EQ(c.host.pointer.x, 100.0f);
    EXPECT_EQ(c.host.pointer.y, 50.0f);

    EXPECT_EQ(c.handler().onKeyDown(0, 'W'), 1);
    EXPECT_EQ(c.handler().onKeyDown(0, 'D'), 1);
    EXPECT_EQ(c.driver.axes, (std::vector<int32_t>{0, 0, 1, -1}));
    c.handler().onKeyUp(0, 'W');
    EXPECT_EQ(c.driver.axes, (std::vector<int32_t>{0, 0, 1, 0}));

    c.driver.mode = CDefaultEventHandler::kModeWalk;
    c.driver.alternate = true;
    c.driver.alternateMode = CDefaultEventHandler::kModeGame;
    EXPECT_EQ(c.dispatcher.onMouseMove(0, at(140, 50)), 0);
    EXPECT_FALSE(c.handler().gameLook);
    EXPECT_FALSE(c.driver.navigatingField);
    EXPECT_EQ(c.driver.looks.size(), 1u);
}

// Mouse-look ends on Escape, on Control (and begins again when it is released), when GAME is left for
// another mode (or the drag flag would stay set and suppress every pick), and never begins without focus.
TEST(CDefaultEventHandler, MouseLookEndsOnEscapeControlAndLeavingGame)
{
    const auto looking = [](Chain& c) {
        c.driver.mode = CDefaultEventHandler::kModeGame;
        c.handler().onModeChanged(CDefaultEventHandler::kModeGame, CDefaultEventHandler::kModeGame);
        return c.handler().gameLook;
    };
    Chain escape;
    ASSERT_TRUE(looking(escape));
    EXPECT_EQ(escape.handler().onKeyDown(0, 27), 1);
    EXPECT_FALSE(escape.handler().gameLook);

    Chain control;
    ASSERT_TRUE(looking(control));
    control.handler().onKeyDown(0x8, 17);
    EXPECT_FALSE(control.handler().gameLook);
    EXPECT_FALSE(control.handler().altActive);
    control.handler().onKeyUp(0, 17);
    EXPECT_TRUE(control.handler().gameLook);

    Chain leave;
    ASSERT_TRUE(looking(leave));
    leave.driver.mode = CDefaultEventHandler::kModeWalk;
    leave.handler().onModeChanged(CDefaultEventHandler::kModeWalk, CDefaultEventHandler::kModeWalk);
    EXPECT_FALSE(leave.handler().gameLook);
    EXPECT_EQ(leave.driver.log, "look+ look- 0,0 ");
    EXPECT_FALSE(leave.driver.navigatingField);

    Chain unfocused;
    unfocused.host.focus = false;
    EXPECT_FALSE(looking(unfocused));
    EXPECT_EQ(unfocused.driver.log.find("look"), std::string::npos);
}

// The navigation resets every drag when it starts navigating; the default handler's own drag and look
// must outlive that reset.
TEST(CDefaultEventHandler, ADragResetLeavesTheOwnDragRunning)
{
    Chain c;
    c.dispatcher.onButtonDown(0x1, at(10, 10));
    c.dispatcher.onMouseMove(0x1, at(30, 10));
    c.dispatcher.notifyResetDrag(1);
    EXPECT_TRUE(c.handler().dragging);
    EXPECT_TRUE(c.handler().pressed);
    EXPECT_EQ(c.dispatcher.onButtonUp(0x1, at(30, 10)), 1);
}

// Escape leaves full screen first (also with the input locked), then stops a running viewpoint animation,
// else goes to the first viewpoint, else starts the default view transition; it is always consumed.
TEST(CDefaultEventHandler, EscapeStepsBackToAKnownView)
{
    struct Case {
        bool fullScreen;
        bool locked;
        bool animating;
        bool viewpoints;
        const char* log;
    };
    const Case cases[] = {
        {true, true, false, false, ""},
        {false, false, true, false, "stop "},
        {false, false, false, true, "stop first "},
        {false, false, false, false, "stop first default "},
    };
    for (const Case& k : cases) {
        Chain c;
        c.host.fullScreen = k.fullScreen;
        c.driver.locked = k.locked;
        c.driver.animating = k.animating;
        c.driver.viewpoints = k.viewpoints;
        EXPECT_EQ(c.handler().onKeyDown(0, 27), 1) << k.log;
        EXPECT_EQ(c.driver.log, k.log);
        EXPECT_FALSE(c.host.fullScreen);
    }
}
