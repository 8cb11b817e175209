/*
 * Feeds key codes and typed characters straight into the VRML key sensor, its X3D counterpart and
 * the string sensor, and compares the events they send. For the key sensors a press or release
 * reports a code or a modifier, while text arrives separately through characterTyped. The string
 * sensor builds a line from characters alone. The order of the log lines matters, and it differs
 * between the two key sensors. The methods' results tell whether the event was consumed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"
#include "nodes/keydevicesensor/GvKeySensor.h"
#include "nodes/keydevicesensor/GvKeySensorX3D.h"
#include "nodes/keydevicesensor/GvStringSensor.h"

namespace {

using keysensortest::EventLog;
using Lines = std::vector<std::string>;

constexpr int32_t kF2 = 113;
constexpr int32_t kHome = 36;
constexpr int32_t kShift = 16;

// Watches every output the tests below compare, so an event sent by mistake shows up as an extra
// line.
class KeySensorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.watch(sensor, {L"isActive", L"keyPress", L"keyRelease", L"actionKeyPress", L"actionKeyRelease",
                           L"shiftKey_changed", L"controlKey_changed", L"altKey_changed", L"character",
                           L"pastedString"});
    }
    // The device handler maps a code before it hands on a release or press.
    bool press(int32_t code) { return sensor.keyPressed(sensor.mapKeyCode(code)); }
    bool release(int32_t code) { return sensor.keyReleased(sensor.mapKeyCode(code)); }

    // Declared before the sensor's handle and so destroyed after it, since the sensor's
    // connections point to this log.
    EventLog log;
    GvNodeHandle held{new GvKeySensor};
    GvKeySensor& sensor = static_cast<GvKeySensor&>(*held);
};

// Code 113 passes through mapKeyCode unchanged and goes out as keyPress, while 36 becomes 1000 and
// goes out as actionKeyPress. isActive encloses the key: TRUE goes before the press and FALSE
// after the release.
TEST_F(KeySensorTest, FunctionKeysPassPlainAndNavigationKeysBecomeActionCodes)
{
    press(kF2);
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE", "keyPress=113"}));
    release(kF2);
    EXPECT_EQ(log.take(), (Lines{"keyRelease=113", "isActive=FALSE"}));
    press(kHome);
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE", "actionKeyPress=1000"}));
    release(kHome);
    EXPECT_EQ(log.take(), (Lines{"actionKeyRelease=1000", "isActive=FALSE"}));
    // The pressed values are reset without events once released.
    EXPECT_EQ(sensor.actionKeyPress.getValue(), 0);
    EXPECT_EQ(sensor.keyPress.getValue(), 0);
}

TEST_F(KeySensorTest, AHeldModifierIsReportedOnceAndEveryReleaseEndsTheActivity)
{
    press(kShift);
    press(kShift);
    press(kShift);
    // Each of the three presses sends isActive, but only the first changes the modifier, which
    // makes four lines in all.
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE", "shiftKey_changed=TRUE", "isActive=TRUE", "isActive=TRUE"}));
    release(kShift);
    EXPECT_EQ(log.take(), (Lines{"shiftKey_changed=FALSE", "isActive=FALSE"}));
    // A release with no press before it still sends isActive FALSE.
    release('A');
    EXPECT_EQ(log.take(), (Lines{"keyRelease=65", "isActive=FALSE"}));
}

// The paste character is treated like any other: one "character" event goes out, and pastedString
// stays empty and sends nothing.
TEST_F(KeySensorTest, CtrlVPastesNothingAndTheCharacterGoesOutAsTyped)
{
    EXPECT_FALSE(sensor.characterTyped(GvKeySensor::kPasteCharacter));
    const Lines lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("character=", 0), 0u);
    EXPECT_TRUE(sensor.pastedString.getValue().isEmpty());
}

TEST_F(KeySensorTest, ADisabledSensorIgnoresKeysAndAConsumingRouteStopsTheEvent)
{
    sensor.enabled.setValue(false);
    EXPECT_FALSE(press('A'));
    EXPECT_FALSE(sensor.characterTyped('a'));
    EXPECT_TRUE(log.take().empty());

    sensor.enabled.setValue(true);
    // A listener that sets "eventsProcessed" when a key goes out consumes it.
    auto* consume = new GvCCallbackConnection;
    // The sensor is only borrowed by the connection, so no cleanUp is set.
    consume->userData = &sensor;
    // Runs while keyPressed is sending, so the flag is already set when keyPressed works out its
    // result.
    consume->callback = [](void* node, GvField*, double) {
        static_cast<GvKeySensor*>(node)->eventsProcessed.setValue(true);
    };
    sensor.keyPress.addConnection(consume);
    EXPECT_TRUE(press('A'));
    // The next event starts unconsumed.
    EXPECT_FALSE(release('A'));
}

// A letter takes two calls: keyPressed only starts the activity, and characterTyped supplies the
// text, so the case typed is kept. The release has no character to go by and gives the letter of
// its key code, "A" after a typed "a". The values are strings here, not numbers as in the VRML
// sensor.
TEST(KeySensorX3DTest, LettersArriveAsCharactersAndReleasesAsTheirLetter)
{
    EventLog log;
    GvNodeHandle held(new GvKeySensorX3D);
    auto& sensor = static_cast<GvKeySensorX3D&>(*held);
    log.watch(sensor, {L"isActive", L"keyPress", L"keyRelease", L"actionKeyPress", L"actionKeyRelease",
                       L"shiftKey", L"controlKey", L"altKey"});
    // The X3D sensor maps nothing before the release.
    EXPECT_EQ(sensor.mapKeyCode(kHome), kHome);

    sensor.keyPressed('A');
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE"}));
    sensor.characterTyped('a');
    EXPECT_EQ(log.take(), (Lines{"keyPress=a"}));
    sensor.keyReleased('A');
    EXPECT_EQ(log.take(), (Lines{"keyRelease=A", "isActive=FALSE"}));
}

TEST(KeySensorX3DTest, ActionKeysAndModifiersUseTheirOwnNumbers)
{
    struct Case {
        int32_t code;
        int32_t action;
    };
    // Codes 112 to 123 give 1 to 12, which is the code less 111, and the navigation keys follow as
    // 13 to 20. Larger codes such as 300 and 1003 come back unchanged. 0 means the key is no
    // action key, as for a letter or a modifier.
    const Case cases[] = {{112, 1}, {123, 12}, {36, 13}, {35, 14}, {33, 15}, {34, 16}, {38, 17}, {40, 18},
                          {37, 19}, {39, 20}, {1003, 1003}, {300, 300}, {'A', 0}, {kShift, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GvKeySensorX3D::actionNumber(c.code), c.action);
    }

    EventLog log;
    GvNodeHandle held(new GvKeySensorX3D);
    auto& sensor = static_cast<GvKeySensorX3D&>(*held);
    log.watch(sensor, {L"isActive", L"actionKeyPress", L"actionKeyRelease", L"shiftKey"});
    sensor.keyPressed(112);
    sensor.keyReleased(112);
    // For action keys the press goes out before isActive TRUE, the reverse of the order in the
    // VRML sensor.
    EXPECT_EQ(log.take(), (Lines{"actionKeyPress=1", "isActive=TRUE", "actionKeyRelease=1", "isActive=FALSE"}));
    sensor.keyPressed(kShift);
    sensor.keyPressed(kShift);
    // The held modifier is reported once, but isActive is sent for each press.
    EXPECT_EQ(log.take(), (Lines{"shiftKey=TRUE", "isActive=TRUE", "isActive=TRUE"}));
    // Disabling an active sensor ends its activity.
    sensor.enabled.setValue(false);
    EXPECT_EQ(log.take(), (Lines{"isActive=FALSE"}));
}

// The same five characters go in for both cases. With deletion allowed, the backspace turns "ab"
// into "a" and the next character gives "ac". Without it, the backspace is stored as a character
// and the text grows to "ab\bc".
TEST(StringSensorTest, CollectsTextUntilEnterWithBackspaceDeletingWhenAllowed)
{
    struct Case {
        bool deletionAllowed;
        std::vector<std::string> entered;
        std::string final;
    };
    const Case cases[] = {
        {true, {"a", "ab", "a", "ac"}, "ac"},
        {false, {"a", "ab", "ab\b", "ab\bc"}, "ab\bc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deletionAllowed);
        EventLog log;
        GvNodeHandle held(new GvStringSensor);
        auto& sensor = static_cast<GvStringSensor&>(*held);
        sensor.deletionAllowed.setValue(c.deletionAllowed);
        log.watch(sensor, {L"isActive", L"enteredText", L"finalText"});
        // Every character is consumed, including backspace and Enter.
        for (int32_t typed : {int32_t{'a'}, int32_t{'b'}, GvStringSensor::kBackspace, int32_t{'c'}, GvStringSensor::kEnter})
            EXPECT_TRUE(sensor.characterTyped(typed));
        Lines expected{"isActive=TRUE"};
        for (const std::string& text : c.entered)
            expected.push_back("enteredText=" + text);
        // Enter adds nothing to the text: it sends the collected line first and ends the activity
        // after it.
        expected.push_back("finalText=" + c.final);
        expected.push_back("isActive=FALSE");
        EXPECT_EQ(log.take(), expected);
        // The text is emptied for the next line without an event, as the log above holds no empty
        // enteredText line.
        EXPECT_TRUE(sensor.enteredText.getValue().isEmpty());
    }
}

TEST(StringSensorTest, BackspaceOnEmptyTextSendsNothingAndDisabledSensorsTakeNothing)
{
    EventLog log;
    GvNodeHandle held(new GvStringSensor);
    auto& sensor = static_cast<GvStringSensor&>(*held);
    log.watch(sensor, {L"isActive", L"enteredText"});
    EXPECT_TRUE(sensor.characterTyped(GvStringSensor::kBackspace));
    // The backspace still starts the activity, though the text does not change.
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE"}));
    sensor.enabled.setValue(false);
    EXPECT_FALSE(sensor.characterTyped('x'));
    // The sensor was active when it was disabled and yet sends no isActive FALSE, unlike the X3D
    // key sensor.
    EXPECT_TRUE(log.take().empty());
}

}  // namespace
