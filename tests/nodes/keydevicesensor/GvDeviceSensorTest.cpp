/*
 * Exercises the event words and the device, trigger and mouse sensors by calling them directly,
 * with no player or world around them. Event words become a bit mask, the mask decides which
 * sensors a dispatch reaches, and the dispatch passes on an event record that a listener can mark
 * as consumed. The mouse tests feed in positions by hand and watch a recording pointer. Where the
 * lines of an EventLog are compared whole, the order in which a sensor sends its fields is part of
 * the expected result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"
#include "nodes/core/GvEvent.h"
#include "nodes/keydevicesensor/GvDeviceSensor.h"
#include "nodes/keydevicesensor/GvEventNames.h"
#include "nodes/keydevicesensor/GvMouseSensor.h"
#include "nodes/keydevicesensor/GvTouch.h"
#include "nodes/keydevicesensor/GvTriggerSensor.h"
#include "support/RecordingBrowserServices.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvPointerServices.h"

namespace {

using keysensortest::EventLog;
using Lines = std::vector<std::string>;
namespace names = GvEventNames;

TEST(EventNamesTest, WordsSplitAtCommasAndBlanksAreMatchedExactly)
{
    struct Case {
        const wchar_t* text;
        uint32_t mask;
    };
    // Masks of several words are joined with OR: "mouse, key" gives 0x8081f | 0x2200e0 = 0x2a08ff.
    // Two blanks in a row add nothing, and words that match no row, such as those in the wrong
    // case, are dropped without failing the rest.
    const Case cases[] = {
        {L"mouse, key", 0x8081fu | 0x2200e0u},
        {L"mousedown,keyup  touchend", 0x1u | 0x40u | 0x1000000u},
        {L"click", 0x100},  // the first "click" row wins
        {L"Mouse MOUSEDOWN nothing", 0},
        {L"<Invalid>", 0},
        {L"none", 0},
        {L"all", 0xbfffffffu},
        {L"guesture gesture", 0x4000000},
        {L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(names::parseMask(c.text), c.mask);
    }
    // The way back, from a single bit to its word.
    EXPECT_STREQ(names::nameOf(names::kMouseDown), L"mousedown");
    EXPECT_STREQ(names::nameOf(names::kKeyUp), L"keyup");
    EXPECT_STREQ(names::nameOf(names::kClick), L"click");
}

TEST(DeviceSensorTest, EventTypeChoosesTheEventsTheSensorReceives)
{
    GvNodeHandle held(new GvDeviceSensor);
    auto& sensor = static_cast<GvDeviceSensor&>(*held);
    sensor.eventType.setValue(L"mouse, key");
    // The twelve kinds here match the twelve bits of the "mouse, key" mask: seven for the mouse
    // and five for the keys, where the focus and typed characters count as keys.
    const uint32_t received[] = {names::kMouseDown,  names::kMouseMove, names::kMouseOut, names::kMouseOver,
                                 names::kMouseUp,    names::kMouseWheel, names::kMouseLeave, names::kKeyDown,
                                 names::kKeyUp,      names::kKeyPress,  names::kCharacter, names::kFocus};
    for (uint32_t bit : received)
        EXPECT_TRUE(sensor.wants(bit)) << std::hex << bit;
    EXPECT_FALSE(sensor.wants(names::kClick));
    EXPECT_FALSE(sensor.wants(names::kTouchStart));

    // Empty at read completion: everything but 0x40000000; empty at run time: nothing.
    sensor.eventType.setValue(L"");
    sensor.afterRead();
    // The full mask comes from afterRead and lasts only until eventType is set again: the second
    // empty value below takes it from 0xbfffffff to 0, although the text set is the same.
    EXPECT_EQ(sensor.eventMask(), 0xbfffffffu);
    EXPECT_FALSE(sensor.wants(0x40000000));
    sensor.eventType.setValue(L"");
    EXPECT_EQ(sensor.eventMask(), 0u);
    // A disabled sensor takes nothing.
    sensor.eventType.setValue(L"all");
    sensor.enabled.setValue(false);
    EXPECT_FALSE(sensor.wants(names::kMouseDown));
}

// Two sensors in one list plus a filled mousedown record, the arguments a dispatch needs. The
// sensors keep their default eventType and never go through afterRead, so these tests also rely on
// a fresh sensor accepting mousedown.
class DeviceDispatch : public ::testing::Test {
protected:
    DeviceDispatch()
    {
        for (int i = 0; i < 2; ++i) {
            auto* sensor = new GvDeviceSensor;
            sensors.append(sensor);
        }
        handed.type.setValue(L"mousedown");
        handed.button.setValue(1);
        handed.position.setValue(10.0f, 20.0f);
        handed.keyCode.setValue(65);
    }
    GvDeviceSensor& sensor(int i) { return static_cast<GvDeviceSensor&>(*sensors.get1Value(i)); }

    GvMFNode sensors;
    // Must stay above handed, which is bound to this node: members are initialised in the order
    // they are declared.
    GvNodeHandle heldEvent{new GvEvent};
    GvEvent& handed = static_cast<GvEvent&>(*heldEvent);
};

// The first sensor's "event" field is empty, so it is given the handler's record itself. The
// second already holds a record of its own, which keeps its identity and has the masked fields
// copied into it. The result is FALSE because nobody cleared returnValue.
TEST_F(DeviceDispatch, SensorsGetTheHandlersRecordOrACopyOfTheMaskedFields)
{
    GvNodeHandle ownHeld(new GvEvent);
    auto& own = static_cast<GvEvent&>(*ownHeld);
    sensor(1).event.setValue(&own);
    EventLog log;
    log.watch(sensor(0), {L"isActive", L"event"});

    EXPECT_FALSE(GvDeviceSensor::dispatch(sensors, handed, GvEvent::kShiftFlag, names::kMouseDown, 0x722));
    const Lines lines = log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "isActive=TRUE");
    // Only the start of the line is compared; that the field holds the very same record is tested
    // by address below.
    EXPECT_EQ(lines[1].rfind("event=", 0), 0u);
    EXPECT_EQ(sensor(0).event.getValue(), &handed);
    EXPECT_TRUE(handed.shiftKey.getValue());
    EXPECT_TRUE(handed.returnValue.getValue());
    // The copy mask 0x722 takes type, button and the positions, not the key code.
    EXPECT_EQ(own.type.getValue(), GString(L"mousedown"));
    EXPECT_EQ(own.button.getValue(), 1);
    EXPECT_FLOAT_EQ(own.position.getValue().y, 20.0f);
    EXPECT_EQ(own.keyCode.getValue(), 0);
    // The modifier flag passed to dispatch reaches the sensor's own record as well as the
    // handler's.
    EXPECT_TRUE(own.shiftKey.getValue());
    EXPECT_TRUE(sensor(1).isActive.getValue());
}

TEST_F(DeviceDispatch, ClearingReturnValueConsumesTheEventForLaterSensors)
{
    // What a script routed from the first sensor's "event" does to consume it.
    auto* consume = new GvCCallbackConnection;
    // Runs inside dispatch, while the first sensor's "event" is going out. It changes the shared
    // record, so dispatch finds returnValue FALSE once the sensor has sent, answers TRUE and never
    // reaches the second sensor.
    consume->callback = [](void*, GvField* source, double) {
        auto* record = rtCast<GvEvent>(static_cast<GvSFNode*>(source)->getValue());
        record->returnValue.setValue(false);
    };
    sensor(0).event.addConnection(consume);
    EXPECT_TRUE(GvDeviceSensor::dispatch(sensors, handed, 0, names::kMouseDown, 0x722));
    EXPECT_FALSE(sensor(1).isActive.getValue());
    // Each dispatch starts with returnValue TRUE again; a sensor that does not want the kind is passed over.
    sensor(0).eventType.setValue(L"key");
    // The first sensor now wants 0x2200e0, which lacks the mousedown bit, so its consuming
    // callback does not run. The record still holds FALSE from the dispatch above, and the second
    // sensor would miss the event if that were not reset.
    EXPECT_FALSE(GvDeviceSensor::dispatch(sensors, handed, 0, names::kMouseDown, 0x722));
    EXPECT_TRUE(sensor(1).isActive.getValue());
}

// A node in "event" that is not a GvEvent cannot take the record. The dispatch then stops at that
// sensor and sends its isActive FALSE, although it was never TRUE, and the second sensor gets
// nothing. A FALSE result therefore does not prove that every sensor was offered the event.
TEST_F(DeviceDispatch, ARecordOfAnotherKindEndsTheDispatchWithoutConsuming)
{
    GvNodeHandle other(new GvTouch);
    sensor(0).event.setValue(other.get());
    EventLog log;
    log.watch(sensor(0), {L"isActive"});
    EXPECT_FALSE(GvDeviceSensor::dispatch(sensors, handed, 0, names::kMouseDown, 0x722));
    EXPECT_EQ(log.take(), (Lines{"isActive=FALSE"}));
    EXPECT_FALSE(sensor(1).isActive.getValue());
}

// TRUE sends isActive and then triggerTime, while FALSE sends isActive alone. A repeated FALSE is
// sent again, so the sensor does not filter out equal values.
TEST(TriggerSensorTest, TriggerFalseEndsTheActivityWithoutATime)
{
    GvNodeHandle held(new GvTriggerSensor);
    auto& sensor = static_cast<GvTriggerSensor&>(*held);
    EventLog log;
    log.watch(sensor, {L"isActive", L"triggerTime"});
    GvSFBool value;
    value.setValue(true);
    sensor.setTrigger(&value);
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE", "triggerTime=0"}));
    value.setValue(false);
    sensor.setTrigger(&value);
    sensor.setTrigger(&value);
    EXPECT_EQ(log.take(), (Lines{"isActive=FALSE", "isActive=FALSE"}));
    // The inputs act even while disabled.
    sensor.enabled.setValue(false);
    value.setValue(true);
    // Unlike setTrigger, this input sends no triggerTime along with its TRUE.
    sensor.setIsActive(&value);
    EXPECT_EQ(log.take(), (Lines{"isActive=TRUE"}));
}

TEST(MouseSensorTest, ButtonsAndMovesReportPositionsAndDeltas)
{
    GvNodeHandle held(new GvMouseSensor);
    auto& sensor = static_cast<GvMouseSensor&>(*held);
    EventLog log;
    log.watch(sensor, {L"lButton", L"rButton", L"mButton", L"position", L"positionDelta"});
    // Button flags can be combined: one call sends a line for each button named in them, then the
    // position. The first pair goes to "position", the second to "client".
    EXPECT_FALSE(sensor.onButtonDown(GvMouseSensor::kLeftButton | GvMouseSensor::kMiddleButton, {0.5f, 0.25f},
                                     {50.0f, 25.0f}));
    EXPECT_EQ(log.take(), (Lines{"lButton=TRUE", "mButton=TRUE", "position=0.5 0.25"}));
    EXPECT_FLOAT_EQ(sensor.client.getValue().x, 50.0f);
    // A release without a position keeps the last one.
    sensor.onButtonUp(GvMouseSensor::kLeftButton, {0.0f, 0.0f}, {0.0f, 0.0f});
    EXPECT_EQ(log.take(), (Lines{"lButton=FALSE"}));
    sensor.onMove({0.75f, 0.5f}, {75.0f, 50.0f});
    // The delta is the new position less the last one and goes out first: 0.75 - 0.5 = 0.25 and
    // 0.5 - 0.25 = 0.25. Had the release stored its zeros, it would be 0.75 0.5.
    EXPECT_EQ(log.take(), (Lines{"positionDelta=0.25 0.25", "position=0.75 0.5"}));
    sensor.enabled.setValue(false);
    EXPECT_FALSE(sensor.onMove({0.0f, 0.0f}, {0.0f, 0.0f}));
    EXPECT_TRUE(log.take().empty());
}

// A view of 101 x 80 pixels (centre 50, 40) whose pointer records where it was placed.
class RecordingPointer : public GvPointerServices {
public:
    // The odd width shows the rounding: the centre is 101 / 2 = 50 in whole numbers, and 80 / 2 =
    // 40.
    bool viewSize(int32_t& width, int32_t& height) override
    {
        width = 101;
        height = 80;
        return true;
    }
    void setForcedCursor(bool on) override { forced = on; }
    bool isCursorForced() const override { return forced; }
    // Notes the place and sends no move of its own. With reportsMove set, the test has to deliver
    // the move that a real pointer would cause.
    bool setPointerPosition(int32_t x, int32_t y) override
    {
        placed.emplace_back(std::to_string(x) + " " + std::to_string(y));
        return true;
    }
    bool placingReportsMove() const override { return reportsMove; }

    bool forced = false;
    bool reportsMove = false;
    std::vector<std::string> placed;
};

// While centring is on, each move away from the centre is reported and the pointer is put back. On
// a platform where putting it back shows up as a move, the sensor must swallow exactly one move
// per placement, or it would report its own action as the user's.
TEST(MouseSensorTest, CentringHoldsThePointerAtTheViewCentreAndReportsOffsetsFromIt)
{
    for (bool reportsMove : {false, true}) {
        SCOPED_TRACE(reportsMove ? "placing reports a move" : "placing is silent");
        // Pointer and browser are declared before the sensor's handle, so they outlive the sensor.
        RecordingPointer pointer;
        pointer.reportsMove = reportsMove;
        RecordingBrowserServices browser;
        browser.pointerServices = &pointer;
        GvNodeHandle held(new GvMouseSensor);
        auto& sensor = static_cast<GvMouseSensor&>(*held);
        sensor.setBrowser(&browser);
        EventLog log;
        log.watch(sensor, {L"position", L"client", L"positionDelta"});

        sensor.centerMousePos.setValue(true);
        EXPECT_TRUE(pointer.forced);
        EXPECT_EQ(pointer.placed, (Lines{"50 40"}));
        // Switching on counts as a fresh start at the centre: "client" takes the centre, and both
        // position and delta go to zero.
        EXPECT_EQ(log.take(), (Lines{"client=50 40", "positionDelta=0 0", "position=0 0"}));
        // Where placing shows up as a move, that move is skipped whatever its position.
        if (reportsMove) {
            EXPECT_FALSE(sensor.onMove({0.2f, 0.0f}, {60.0f, 40.0f}));
            EXPECT_TRUE(log.take().empty());
        }
        // The pointer at the centre sends nothing and is consumed.
        EXPECT_TRUE(sensor.onMove({0.0f, 0.0f}, {50.0f, 40.0f}));
        EXPECT_TRUE(log.take().empty());
        // Away from it: the reported position is the offset, and the pointer goes back.
        EXPECT_FALSE(sensor.onMove({0.25f, 0.0f}, {55.0f, 40.0f}));
        // Both values are measured from the centre, so they are equal. The offset is sent before
        // the pointer goes back, and "client" keeps the place the pointer was moved to, 55 40.
        EXPECT_EQ(log.take(), (Lines{"positionDelta=0.25 0", "position=0.25 0", "client=55 40"}));
        EXPECT_EQ(pointer.placed, (Lines{"50 40", "50 40"}));
        // The same offset again is reported again.
        if (reportsMove)
            sensor.onMove({0.0f, 0.0f}, {50.0f, 40.0f});
        // Measured from the last position the delta would be 0, and steady motion in one direction
        // would look like standing still.
        sensor.onMove({0.25f, 0.0f}, {55.0f, 40.0f});
        EXPECT_EQ(log.take(), (Lines{"positionDelta=0.25 0", "position=0.25 0", "client=55 40"}));

        // Released, the cursor shows again and deltas are between positions; the pointer stays put.
        sensor.centerMousePos.setValue(false);
        EXPECT_FALSE(pointer.forced);
        if (reportsMove)
            sensor.onMove({0.0f, 0.0f}, {50.0f, 40.0f});
        // Drops whatever was sent while centring was switched off, so that the next lines belong
        // to one move.
        log.take();
        sensor.onMove({0.5f, 0.0f}, {65.0f, 40.0f});
        // The last reported position is still 0.25 from the centred move, so the delta is 0.5 -
        // 0.25 = 0.25.
        EXPECT_EQ(log.take(), (Lines{"positionDelta=0.25 0", "position=0.5 0", "client=65 40"}));
        // One placement when centring began and one after each of the two moves away from the
        // centre; the last move added none.
        EXPECT_EQ(pointer.placed.size(), 3u);
        sensor.setBrowser(nullptr);
    }
}

}  // namespace
