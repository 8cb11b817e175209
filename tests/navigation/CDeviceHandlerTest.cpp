/*
 * Drives a CDeviceHandler directly, and in the last test through a CEventDispatcher, and checks
 * three results of each event: the fields of the sensor nodes, the event record the handler fills,
 * and the return value, where 1 stops the event and 0 lets it pass on. A fake host supplies the
 * scene information with its sensor lists, the field that holds the record, the event mask and the
 * switches behind the key commands. The sensors must be appended to the host's scene information
 * before the events are sent. Routes added to a field run as callbacks while an event is being
 * handled, and through them a test can consume that event.
 */
#include "navigation/CDeviceHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/CEventDispatcher.h"
#include "navigation/GInputRecords.h"
#include "navigation/IDeviceHost.h"
#include "navigation/IInputHost.h"
#include "nodes/core/GvEvent.h"
#include "nodes/keydevicesensor/GvDeviceSensor.h"
#include "nodes/keydevicesensor/GvKeySensor.h"
#include "nodes/keydevicesensor/GvMouseSensor.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvObserverConnection.h"

namespace {

// A world's scene information and the browser's "event" output, with switches the key commands flip.
class DeviceHost : public IDeviceHost {
public:
    GvSceneInfo* currentSceneInfo() override { return hasWorld ? &info : nullptr; }
    GvSFNode* eventOutput() override { return &event; }
    uint32_t eventMask() override { return mask; }
    // Dividing by 100 makes the window point (50, 25) come out as (0.5, 0.25), the same pair as
    // the two constants used throughout the tests.
    Point3<float> toNormalized(const Point3<float>& window) override { return {window.x / 100, window.y / 100, 0}; }
    double now() override { return 7.0; }
    bool modeSwitchingAllowed() override { return modeChanges; }
    bool hostF7Command() override
    {
        // The command is logged only when a host is attached, so a refused F7 leaves the list
        // empty and the table below can expect no command for it.
        if (hostAttached)
            commands.emplace_back("F7");
        return hostAttached;
    }
    bool toggleCollisionDetection() override { return toggle("collision", collision); }
    bool toggleGroundDetection() override { return toggle("ground", ground); }
    bool toggleCoordinateDisplay() override { return toggle("coordinates", coordinates); }
    void copyViewpoint() override { commands.emplace_back("copy viewpoint"); }
    void toggleFullScreen() override { commands.emplace_back("full screen"); }
    bool toggleSimdMatrixRoutines() override { return toggle("simd", simd); }
    bool toggleOcclusionCulling() override { return toggle("occlusion", occlusion); }
    bool toggleFrustumCulling() override { return toggle("frustum", frustum); }
    void hostMessage(const wchar_t* text) override { messages.emplace_back(text); }
    // Logs the call and answers the state after the flip. The expected On or Off in the messages
    // follows that answer, so a switch that starts true reports Off the first time.
    bool toggle(const char* name, bool& state)
    {
        commands.emplace_back(name);
        // The single equals sign is meant: it stores the flipped value through the reference and
        // returns that same value.
        return state = !state;
    }

    bool hasWorld = true;
    GvSceneInfo info;
    GvSFNode event;
    // Zero asks for no events. A test that has no device sensor but wants the record filled must
    // set the bit of its event kind here first.
    uint32_t mask = 0;
    bool modeChanges = true;
    bool hostAttached = false;
    bool collision = false;
    bool ground = false;
    bool coordinates = false;
    // Starts on, as frustum does, so that the table of key commands also covers messages that end
    // in Off.
    bool simd = true;
    bool occlusion = false;
    bool frustum = true;
    std::vector<std::string> commands;
    std::vector<std::wstring> messages;
};

const Point3<float> kWindow{50.0f, 25.0f, 0.0f};
const Point3<float> kNormalized{0.5f, 0.25f, 0.0f};

TEST(CDeviceHandlerTest, WithoutDeviceSensorsOrMaskTheRecordStaysEmptyWhileMouseSensorsSeeEverything)
{
    DeviceHost host;
    GvNodeHandle mouse(new GvMouseSensor);
    host.info.mouseSensors.append(mouse.get());
    CDeviceHandler handler(&host, nullptr);
    auto& sensor = static_cast<GvMouseSensor&>(*mouse);
    // The constructor alone has already placed the handler's record in the host's event field,
    // before any event is sent.
    EXPECT_EQ(host.event.getValue(), &handler.record());

    EXPECT_EQ(handler.onButtonDown(0, GvMouseSensor::kLeftButton, kWindow, kNormalized, false), 0);
    EXPECT_TRUE(sensor.lButton.getValue());
    EXPECT_EQ(handler.onMouseMove(0, {60.0f, 25.0f, 0.0f}, {0.6f, 0.25f, 0.0f}), 0);
    // The delta is 0.6 minus the 0.5 passed with the button press, so a press also has to update
    // the position from which the next move is measured.
    EXPECT_FLOAT_EQ(sensor.positionDelta.getValue().x, 0.1f);
    EXPECT_EQ(handler.onButtonUp(0, GvMouseSensor::kLeftButton, kWindow, kNormalized), 0);
    EXPECT_FALSE(sensor.lButton.getValue());
    // The record is still blank after three events because the mask is 0 and the list of device
    // sensors is empty. The mouse sensor depends on neither.
    EXPECT_TRUE(handler.record().type.getValue().isEmpty());
    EXPECT_EQ(handler.record().button.getValue(), 0);

    // Without scene information nothing is offered at all.
    host.hasWorld = false;
    EXPECT_EQ(handler.onButtonDown(0, GvMouseSensor::kRightButton, kWindow, kNormalized, false), 0);
    // The right button was never pressed before, so false here shows that the last press did not
    // get to the sensor, although the sensor is still in the list.
    EXPECT_FALSE(sensor.rButton.getValue());
}

TEST(CDeviceHandlerTest, TheWheelDeltaIsASigned16BitValueInNotches)
{
    DeviceHost host;
    host.mask = 0x800;
    GvNodeHandle mouse(new GvMouseSensor);
    host.info.mouseSensors.append(mouse.get());
    CDeviceHandler handler(&host, nullptr);
    // 0xFF88 is 65416, which read as a signed 16-bit value is 65416 - 65536 = -120. The record
    // holds it divided by 120, so -1, while the mouse sensor gets the undivided -120.
    EXPECT_EQ(handler.onMouseWheel(0, 0xFF88, kWindow, kNormalized), 0);
    EXPECT_FLOAT_EQ(handler.record().wheelDelta.getValue(), -1.0f);
    EXPECT_EQ(handler.record().type.getValue(), GString(L"mousewheel"));
    EXPECT_FLOAT_EQ(static_cast<GvMouseSensor&>(*mouse).mouseWheel.getValue(), -120.0f);
}

// The words appear in the fixed order hmd, pos, ori, separated by single spaces, and each depends
// on its own flag alone: orientation is named even when no device is present.
TEST(CDeviceHandlerTest, HeadTrackerStateNamesWhatHolds)
{
    struct Case {
        bool present, position, orientation;
        const wchar_t* words;
    };
    const Case cases[] = {{false, false, true, L"ori"}, {true, true, true, L"hmd pos ori"},
                          {true, false, false, L"hmd"}, {false, false, false, L""}};
    DeviceHost host;
    host.mask = 0x10000000;
    CDeviceHandler handler(&host, nullptr);
    // One handler serves all the cases, so the empty string expected last also shows that the
    // field is overwritten and does not keep the hmd of the case before.
    for (const Case& c : cases) {
        EXPECT_EQ(handler.onHeadTrackerState(c.present, c.position, c.orientation), 0);
        EXPECT_EQ(handler.record().hmdHave.getValue(), GString(c.words));
    }
}

// Each row gives a key press, the two host switches, and the exact result, command and message
// expected. A command that runs does not by itself consume the key: Control with F8 toggles the
// display yet returns 0, while plain F8 returns 1.
TEST(CDeviceHandlerTest, KeyCommandsRunByKeyModifiersAndModeSwitching)
{
    constexpr uint32_t kShift = CDeviceHandler::kShift;
    constexpr uint32_t kControl = CDeviceHandler::kControl;
    constexpr uint32_t kAlt = CDeviceHandler::kAlt;
    struct Case {
        uint32_t modifiers;
        uint32_t key;
        // The rows for K, O and Shift with F8 set this to false and still expect their command, so
        // those do not depend on mode switching, whereas C and plain F8 do.
        bool modeChanges;
        bool hostAttached;
        int32_t result;
        const char* command;  // null: none runs
        const wchar_t* message;  // null: none is sent
    };
    const Case cases[] = {
        {kControl, 'C', true, false, 0, "collision", L"Collisiondetection is now On"},
        {kShift, 'G', true, false, 0, "ground", L"Gravity is now On"},
        {kControl, 'C', false, false, 0, nullptr, nullptr},
        {0, 'C', true, false, 0, nullptr, nullptr},
        {kControl, 'K', false, false, 0, "simd", L"Katmai code is now Off"},
        {kShift, 'O', false, false, 0, "occlusion", L"Occlusion Culling is now On"},
        {kControl | kShift, 'V', true, false, 0, "frustum", L"Viewfrustrum Culling is now Off"},
        {kAlt, 'V', true, false, 0, nullptr, nullptr},
        // F8 toggles the coordinate display and takes the key, unless Shift or Control is held.
        {0, 119, true, false, 1, "coordinates", L"Coorddisplay is now On"},
        {kControl, 119, true, false, 0, "coordinates", L"Coorddisplay is now On"},
        {0, 119, false, false, 0, nullptr, nullptr},
        // Shift alone with F8 copies the viewpoint, also without mode switching.
        {kShift, 119, false, false, 0, "copy viewpoint", nullptr},
        {kShift | kAlt, 119, true, false, 0, "coordinates", L"Coorddisplay is now On"},
        // F7 belongs to an attached host notification object.
        {0, 118, true, true, 1, "F7", nullptr},
        {kShift, 118, true, true, 0, "F7", nullptr},
        {0, 118, true, false, 0, nullptr, nullptr},
        {kControl, 13, true, false, 0, "full screen", nullptr},
        {kAlt, 13, true, false, 0, "full screen", nullptr},
        {0, 13, true, false, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "modifiers " << c.modifiers << " key " << c.key);
        // A fresh host for each row puts every switch back to its starting value. With a shared
        // host the second F8 row would toggle the display off again and its expected On would
        // fail.
        DeviceHost host;
        host.modeChanges = c.modeChanges;
        host.hostAttached = c.hostAttached;
        CDeviceHandler handler(&host, nullptr);
        EXPECT_EQ(handler.onKeyDown(c.modifiers, c.key), c.result);
        // Comparing the whole list, not just looking for the command, also fails when a key runs a
        // second command or runs one where none is expected.
        EXPECT_EQ(host.commands, c.command != nullptr ? std::vector<std::string>{c.command} : std::vector<std::string>{});
        EXPECT_EQ(host.messages,
                  c.message != nullptr ? std::vector<std::wstring>{c.message} : std::vector<std::wstring>{});
    }
}

// The handler has to remember which keys are down, because losing the focus brings no key-up
// events for them. A is pressed and released first, so it must not be among the keys let go later.
TEST(CDeviceHandlerTest, LosingTheFocusReleasesEveryHeldKeyToTheKeySensors)
{
    DeviceHost host;
    GvNodeHandle keys(new GvKeySensor);
    host.info.keySensors.append(keys.get());
    CDeviceHandler handler(&host, nullptr);
    auto& sensor = static_cast<GvKeySensor&>(*keys);
    handler.onKeyDown(0, 'A');
    handler.onKeyUp(0, 'A');
    handler.onKeyDown(CDeviceHandler::kShift, 16);
    handler.onKeyDown(CDeviceHandler::kShift, 36);
    // Home is pressed twice without a release, as auto-repeat would do, and must still count as
    // one held key.
    handler.onKeyDown(CDeviceHandler::kShift, 36);
    ASSERT_TRUE(sensor.isActive.getValue());
    ASSERT_TRUE(sensor.shiftKey_changed.getValue());

    // Gaining the focus releases nothing.
    handler.onFocus(true);
    EXPECT_TRUE(sensor.shiftKey_changed.getValue());
    // Losing it releases Shift and Home, each once, and not the key already released.
    sensor.keyRelease.setValue(0);
    // The keyRelease field was zeroed just before, so a second release of A would show up as a
    // value other than 0.
    handler.onFocus(false);
    EXPECT_FALSE(sensor.isActive.getValue());
    EXPECT_FALSE(sensor.shiftKey_changed.getValue());
    // Home is virtual key 36 but reaches the key sensor as action key 1000, on release as on
    // press.
    EXPECT_EQ(sensor.actionKeyRelease.getValue(), 1000);
    EXPECT_EQ(sensor.keyRelease.getValue(), 0);
    // Clearing the field makes another release visible. It stays 0 on the second loss of focus
    // because the first one emptied the set of held keys.
    sensor.actionKeyRelease.setValue(0);
    handler.onFocus(false);
    EXPECT_EQ(sensor.actionKeyRelease.getValue(), 0);
}

TEST(CDeviceHandlerTest, KeySensorsAndDeviceSensorsConsumeAndTheBrowserEventRoutesComeFirst)
{
    DeviceHost host;
    GvNodeHandle keys(new GvKeySensor);
    GvNodeHandle device(new GvDeviceSensor);
    host.info.keySensors.append(keys.get());
    host.info.deviceSensors.append(device.get());
    uint32_t sensorEnable = 0xBFFFFFFF;
    // The handler gets the address of the mask, not its value, so the assignment to the local
    // variable further down takes effect without building a new handler. The variable must outlive
    // the handler's use of it.
    CDeviceHandler handler(&host, &sensorEnable);
    auto& keySensor = static_cast<GvKeySensor&>(*keys);
    auto& deviceSensor = static_cast<GvDeviceSensor&>(*device);

    // Home reaches the key sensor mapped, and the device sensor with the mapped code.
    EXPECT_EQ(handler.onKeyDown(0, 36), 0);
    EXPECT_EQ(keySensor.actionKeyPress.getValue(), 1000);
    EXPECT_EQ(handler.record().keyCode.getValue(), 1000);
    EXPECT_TRUE(deviceSensor.isActive.getValue());

    // A route on the browser's "event" that clears returnValue stops the event before the device sensors.
    deviceSensor.isActive.setValue(false);
    // Added only after the key press above, which therefore still passes through to the device
    // sensor and returns 0.
    auto* consume = new GvCCallbackConnection;
    consume->callback = [](void*, GvField* source, double) {
        rtCast<GvEvent>(static_cast<GvSFNode*>(source)->getValue())->returnValue.setValue(false);
    };
    host.event.addConnection(consume);
    EXPECT_EQ(handler.onKeyUp(0, 36), 1);
    // The flag was cleared by hand before the key-up, so it would be true again had the event got
    // as far as the device sensor. The cleared returnValue is also what turned the result into 1.
    EXPECT_FALSE(deviceSensor.isActive.getValue());

    // Key sensors are skipped while the sensor-enable mask leaves them out.
    sensorEnable = 0;
    handler.onCharacter(0, L"x");
    EXPECT_TRUE(keySensor.character.getValue().isEmpty());
}

// Counts notifications, not values: a route on returnValue must hear exactly one per event,
// whether the event before left the field true or false.
TEST(CDeviceHandlerTest, EveryDispatchSendsReturnValueTrueOnce)
{
    DeviceHost host;
    host.mask = 0x2;
    CDeviceHandler handler(&host, nullptr);
    int sent = 0;
    auto* count = new GvCCallbackConnection;
    count->userData = &sent;
    count->callback = [](void* n, GvField*, double) { ++*static_cast<int*>(n); };
    handler.record().returnValue.addConnection(count);
    for (bool consumedBefore : {false, true, false}) {
        handler.record().returnValue.setValue(!consumedBefore);
        // Setting up the field on the line above may itself notify the counter, so the count
        // restarts here and covers only the dispatch.
        sent = 0;
        EXPECT_EQ(handler.onMouseMove(0, kWindow, kNormalized), 0);
        EXPECT_EQ(sent, 1) << consumedBefore;
    }
}

// A handler at priority 3 that records what reaches it past the device and multi-sensor handlers.
class Listener : public GEventHandler {
public:
    int32_t onMouseMove(uint32_t, const Point3<float>&, const Point3<float>&) override { return note("move"); }
    int32_t onMouseWheel(uint32_t, uint32_t, const Point3<float>&, const Point3<float>&) override
    {
        return note("wheel");
    }
    int32_t onKeyDown(uint32_t, uint32_t) override { return note("key"); }
    // The answer is always 0, so the listener never ends an event and the log shows just what the
    // handlers before it let through.
    int32_t note(const char* what)
    {
        seen.emplace_back(what);
        return 0;
    }
    std::vector<std::string> seen;
};

class InputHost : public IInputHost {
public:
    Point3<float> windowToNormalized(const Point3<float>& window) override { return window; }
    uint32_t hitStatus() override { return 0; }
    void pickAt(const Point3<float>&, int32_t) override {}
};

TEST(CDeviceHandlerTest, TheStandardChainOffersEventsToTheDeviceHandlerFirst)
{
    InputHost input;
    DeviceHost host;
    GvNodeHandle mouse(new GvMouseSensor);
    host.info.mouseSensors.append(mouse.get());
    CEventDispatcher dispatcher;
    // The fourth argument is the device host that lets the device handler find the mouse sensor.
    // The null pointers leave the other two optional parts out.
    dispatcher.registerStandardHandlers(&input, nullptr, nullptr, &host);
    Listener listener;
    // Priority 3 places the listener behind the device handler, so an event that the device
    // handler consumes is missing from its log.
    dispatcher.addHandler(&listener, CEventDispatcher::kEventMaskAll, 3);

    dispatcher.onMouseMove(0, kWindow);
    dispatcher.onMouseWheel(0, 120, kWindow);
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"move", "wheel"}));
    EXPECT_FLOAT_EQ(static_cast<GvMouseSensor&>(*mouse).mouseWheel.getValue(), 120.0f);

    // A mouse sensor that reports the move processed ends it at the device handler.
    auto* consume = new GvCCallbackConnection;
    consume->userData = mouse.get();
    consume->callback = [](void* node, GvField*, double) {
        static_cast<GvMouseSensor*>(node)->eventsProcessed.setValue(true);
    };
    // The route hangs on position, so it fires while the sensor is taking in the move. That is how
    // eventsProcessed can be set in time for the handler to see it and return 1.
    static_cast<GvMouseSensor&>(*mouse).position.addConnection(consume);
    EXPECT_EQ(dispatcher.onMouseMove(0, {70.0f, 25.0f, 0.0f}), 1);
    // Still the two entries from before: the consumed move went no further down the chain.
    EXPECT_EQ(listener.seen.size(), 2u);

    dispatcher.releaseHandlers();
    dispatcher.releaseHandlers();
    // The second release finds nothing left to remove, and the listener stays because releasing
    // takes out only the standard handlers.
    ASSERT_EQ(dispatcher.entries.size(), 1u);
    EXPECT_EQ(dispatcher.entries[0].handler, &listener);
}

}  // namespace
