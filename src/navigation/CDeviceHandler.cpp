/*
 * Offers each input event to the scene's sensors and scripts. Button, move, wheel and key events
 * go first to the matching sensor nodes, and the first one that takes the event ends the handling
 * with 1. Otherwise, if a device sensor exists or the host's event mask asks for the kind, the
 * handler fills one shared event record and dispatch sends it to the host's event output and then
 * to the device sensors. Because that record is reused, the fields of a kind must be written
 * before its dispatch. Key presses nobody consumed end in the browser's own commands.
 */
#include "navigation/CDeviceHandler.h"

#include <algorithm>
#include <utility>

#include "navigation/GInputRecords.h"
#include "navigation/IDeviceHost.h"
#include "nodes/core/GvEvent.h"
#include "nodes/keydevicesensor/GvDeviceSensor.h"
#include "nodes/keydevicesensor/GvEventNames.h"
#include "nodes/keydevicesensor/GvGuesture.h"
#include "nodes/keydevicesensor/GvKeyDeviceSensorNode.h"
#include "nodes/keydevicesensor/GvKeySensor.h"
#include "nodes/keydevicesensor/GvMouseSensor.h"
#include "nodes/keydevicesensor/GvTouch.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvNodeFields.h"

namespace names = GvEventNames;

namespace {

// Copy masks of the event kinds.
constexpr uint32_t kCopyMouseButton = 0x722;
// The kinds that call fillPointer share the bits 0x702 and add their own: the wheel mask adds
// 0x800, the drop mask 0xC000. A new pointer kind needs the shared bits too.
constexpr uint32_t kCopyMouseMove = 0x702;
constexpr uint32_t kCopyWheel = 0xF02;
constexpr uint32_t kCopyTypeOnly = 0x2;
constexpr uint32_t kCopyKey = 0x42;
constexpr uint32_t kCopyCharacter = 0x82;
constexpr uint32_t kCopyTouch = 0x10002;
constexpr uint32_t kCopyGesture = 0x40002;
constexpr uint32_t kCopyFlick = 0x80702;
constexpr uint32_t kCopyHeadPose = 0x100002;
constexpr uint32_t kCopyHeadState = 0x200002;
constexpr uint32_t kCopyDrop = 0xC702;

constexpr uint32_t kKeyF7 = 118;
constexpr uint32_t kKeyF8 = 119;
constexpr uint32_t kKeyEnter = 13;
// More keys than a keyboard holds at once: a press beyond them is not remembered.
constexpr size_t kMostHeldKeys = 256;

Point2d<float> flat(const Point3<float>& p)
{
    return {p.x, p.y};
}

// Visits the nodes of one type in list order and stops at the first visit that returns true. Empty
// slots and nodes of other types are skipped. A visitor that must reach each node returns false,
// as in onMouseLeave and onFocus.
template <class Node, class Visit>
bool anyNode(const GvMFNode& list, const Visit& visit)
{
    // The count is read again on each round, so a visit that shortens the list does not lead past
    // its end.
    for (int32_t i = 0; i < list.getCount(); ++i) {
        auto* node = rtCast<Node>(list.get1Value(i));
        if (node == nullptr)
            continue;
        // Holds the node during the visit, which may set off changes that take it out of the
        // scene.
        GvNodeHandle keep(node);
        if (visit(*node))
            return true;
    }
    return false;
}

}  // namespace

// Publishes the record once through the host's event output; later dispatches touch that field
// instead of setting it again. Both pointers may be null and are not owned here.
CDeviceHandler::CDeviceHandler(IDeviceHost* host, const uint32_t* sensorEnable)
    : host_(host), sensorEnable_(sensorEnable), record_(new GvEvent)
{
    if (host_ != nullptr) {
        if (GvSFNode* output = host_->eventOutput())
            output->setValue(record_.get());
    }
}

CDeviceHandler::~CDeviceHandler() = default;

// The cast is sound because the constructor puts a GvEvent into record_.
GvEvent& CDeviceHandler::record() const
{
    return static_cast<GvEvent&>(*record_);
}

// Numbers outside 0 to 8 give the first name: 5 is "UpLeft", while -1 and 9 are "Unknown".
const wchar_t* CDeviceHandler::flickName(int32_t direction)
{
    static constexpr const wchar_t* kNames[] = {L"Unknown", L"Left",   L"Right",    L"Up",       L"Down",
                                                L"UpLeft",  L"UpRight", L"DownLeft", L"DownRight"};
    return direction >= 0 && direction < 9 ? kNames[direction] : kNames[0];
}

// Spares the work of filling a record nobody would receive. Uses host_ unchecked: callers come
// here only with scene info, which they can have only from a host.
bool CDeviceHandler::wantsRecord(const GvSceneInfo& info, uint32_t bits) const
{
    return info.deviceSensors.getCount() > 0 || (host_->eventMask() & bits) != 0;
}

// A missing mask means enabled, the same rule CDefaultEventHandler uses for its picks.
bool CDeviceHandler::keySensorsEnabled() const
{
    return sensorEnable_ == nullptr || (*sensorEnable_ & kKeySensorsEnabled) != 0;
}

// Sets the type, modifiers and return value itself; the other fields must already be filled by the
// caller. Returns 1 if a route or a device sensor consumed the event.
int32_t CDeviceHandler::dispatch(const GvSceneInfo& info, uint32_t kind, uint32_t modifiers, uint32_t copyMask)
{
    GvEvent& event = record();
    // Holds the record until the end, since the routes started below run while it is still in use.
    GvNodeHandle keep(record_);
    event.type.setValue(names::nameOf(kind));
    event.setModifiers(static_cast<int32_t>(modifiers));
    // Sent once on every dispatch, whether or not it was TRUE already.
    if (event.returnValue.getValue() != 0) {
        event.returnValue.setDefault(false);
        event.returnValue.touch();
    } else {
        event.returnValue.setValue(true);
    }
    // The browser's own "event" routes run first and may consume the event.
    if (GvSFNode* output = host_->eventOutput()) {
        output->setDefault(false);
        output->touch();
    }
    // The routes have set returnValue to FALSE, so the device sensors are not asked.
    if (event.returnValue.getValue() == 0)
        return 1;
    return GvDeviceSensor::deliverToAll(info.deviceSensors, event, kind, copyMask) ? 1 : 0;
}

// Writes the position in window and in normalised coordinates. The screen position is set to (0,
// 0) for each pointer event.
void CDeviceHandler::fillPointer(const Point3<float>& window, const Point3<float>& normalized)
{
    GvEvent& event = record();
    event.client.setValue(window.x, window.y);
    event.screen.setValue(0.0f, 0.0f);
    event.position.setValue(normalized.x, normalized.y);
}

// The sensors hear a double click as an ordinary press; doubleClick only chooses the kind of the
// record.
int32_t CDeviceHandler::onButtonDown(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                                     const Point3<float>& normalized, bool doubleClick)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr)
        return 0;
    const auto press = [&](GvMouseSensor& sensor) {
        return sensor.onButtonDown(static_cast<int32_t>(buttons), flat(normalized), flat(window));
    };
    if (anyNode<GvMouseSensor>(info->mouseSensors, press))
        return 1;
    // Either bit opens the gate for both kinds, so a host that asks only for double clicks still
    // gets the record of a single press.
    if (!wantsRecord(*info, names::kMouseDown | names::kDblClick))
        return 0;
    record().button.setValue(static_cast<int32_t>(buttons));
    fillPointer(window, normalized);
    return dispatch(*info, doubleClick ? names::kDblClick : names::kMouseDown, modifiers, kCopyMouseButton);
}

// Mirrors onButtonDown: the mouse sensors come first, and a release one of them takes produces no
// record.
int32_t CDeviceHandler::onButtonUp(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                                   const Point3<float>& normalized)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr)
        return 0;
    const auto release = [&](GvMouseSensor& sensor) {
        return sensor.onButtonUp(static_cast<int32_t>(buttons), flat(normalized), flat(window));
    };
    if (anyNode<GvMouseSensor>(info->mouseSensors, release))
        return 1;
    if (!wantsRecord(*info, names::kMouseUp))
        return 0;
    record().button.setValue(static_cast<int32_t>(buttons));
    fillPointer(window, normalized);
    return dispatch(*info, names::kMouseUp, modifiers, kCopyMouseButton);
}

int32_t CDeviceHandler::onMouseMove(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr)
        return 0;
    // Move sensors get no modifiers; these reach only the record, through flags.
    const auto move = [&](GvMouseSensor& sensor) { return sensor.onMove(flat(normalized), flat(window)); };
    if (anyNode<GvMouseSensor>(info->mouseSensors, move))
        return 1;
    if (!wantsRecord(*info, names::kMouseMove))
        return 0;
    fillPointer(window, normalized);
    return dispatch(*info, names::kMouseMove, flags, kCopyMouseMove);
}

int32_t CDeviceHandler::onMouseWheel(uint32_t flags, uint32_t delta, const Point3<float>& window,
                                     const Point3<float>& normalized)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr)
        return 0;
    // The low word is signed: 0xFF88 is a turn of -120.
    const auto notches = static_cast<int16_t>(delta & 0xFFFF);
    const auto turn = [&](GvMouseSensor& sensor) { return sensor.onWheel(static_cast<float>(notches)); };
    if (anyNode<GvMouseSensor>(info->mouseSensors, turn))
        return 1;
    if (!wantsRecord(*info, names::kMouseWheel))
        return 0;
    fillPointer(window, normalized);
    // The sensors receive the raw turn, the record a 120th of it: -120 becomes -1 and 60 becomes
    // 0.5.
    record().wheelDelta.setValue(static_cast<float>(notches * 0.008333333333333333));
    return dispatch(*info, names::kMouseWheel, flags, kCopyWheel);
}

int32_t CDeviceHandler::onHitStatus(const Point3<float>& window, const Point3<float>& normalized,
                                    uint32_t hitStatus)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr || !wantsRecord(*info, names::kHitStatus))
        return 0;
    // The status travels in the button field, which is why the mouse-button mask serves here. No
    // mouse sensor is asked.
    record().button.setValue(static_cast<int32_t>(hitStatus));
    fillPointer(window, normalized);
    return dispatch(*info, names::kHitStatus, 0, kCopyMouseButton);
}

int32_t CDeviceHandler::onMouseLeave(int32_t, int32_t)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr)
        return 0;
    // Read once, so the sensors of one leave event share the same time stamp.
    const double now = host_->now();
    // Returns false on purpose: leaving the window concerns each enabled sensor, so none may end
    // the round.
    anyNode<GvMouseSensor>(info->mouseSensors, [now](GvMouseSensor& sensor) {
        if (sensor.enabled.getValue() != 0)
            sensor.leftWindow.setValue(now);
        return false;
    });
    if (!wantsRecord(*info, names::kMouseLeave))
        return 0;
    return dispatch(*info, names::kMouseLeave, 0, kCopyTypeOnly);
}

// Tries the key sensors, then the record, then the built-in commands; a key consumed at one stage
// does not reach the next.
int32_t CDeviceHandler::onKeyDown(uint32_t modifiers, uint32_t key)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr)
        return 0;
    const auto code = static_cast<int32_t>(key);
    // Remembered before a sensor can consume the key, because onFocus must later release just such
    // keys. Auto-repeat sends the same code again, and the search keeps it from being stored
    // twice.
    if (std::find(heldKeys_.begin(), heldKeys_.end(), code) == heldKeys_.end() && heldKeys_.size() < kMostHeldKeys)
        heldKeys_.push_back(code);
    if (keySensorsEnabled() && anyNode<GvKeyDeviceSensorNode>(info->keySensors, [code](GvKeyDeviceSensorNode& s) {
            // Each sensor maps the code itself, so the same key can reach two sensors as different
            // codes.
            return s.keyPressed(s.mapKeyCode(code));
        }))
        return 1;
    if (wantsRecord(*info, names::kKeyDown)) {
        record().keyCode.setValue(GvKeySensor::actionCode(code));
        // Clears the text the last onCharacter left in the shared record.
        record().character.setValue(L"");
        if (dispatch(*info, names::kKeyDown, modifiers, kCopyKey) != 0)
            return 1;
    }
    // Also reached when nobody wanted a record, so the commands do not depend on the scene having
    // sensors.
    return keyCommands(modifiers, key);
}

// Runs the browser's shortcuts. With Shift or Control held it returns 0 even after a command ran,
// so the press stays open to other handlers.
int32_t CDeviceHandler::keyCommands(uint32_t modifiers, uint32_t key)
{
    const bool shiftOrControl = (modifiers & (kShift | kControl)) != 0;
    const auto message = [this](const wchar_t* text, bool on) {
        GString line(text);
        line.append(on ? L"On" : L"Off");
        host_->hostMessage(line.text());
    };
    int32_t result = 0;
    if (key == kKeyF7) {
        // Counts as consumed only if the host carried the command out.
        if (host_->hostF7Command())
            result = 1;
    } else if (key == kKeyF8) {
        // Shift alone copies the view as a Viewpoint to the session's own clipboard, never the machine's.
        const bool shiftOnly = (modifiers & (kShift | kControl | kAlt)) == kShift;
        // Alt must be up as well: Shift with Alt and F8 toggles the coordinate display instead.
        if (shiftOnly) {
            host_->copyViewpoint();
        } else if (host_->modeSwitchingAllowed()) {
            message(L"Coorddisplay is now ", host_->toggleCoordinateDisplay());
            result = 1;
        }
    } else if (key == kKeyEnter) {
        // Needs Control or Alt; a plain Enter does nothing here, and the result stays 0 in both
        // cases.
        if ((modifiers & (kControl | kAlt)) != 0)
            host_->toggleFullScreen();
    } else if (shiftOrControl) {
        // Collision and gravity need the host's permission to switch modes; the three switches
        // below them do not. The toggles return the new state, which the message shows, as in
        // "Gravity is now On".
        switch (key) {
        case 'C':
            if (host_->modeSwitchingAllowed())
                message(L"Collisiondetection is now ", host_->toggleCollisionDetection());
            break;
        case 'G':
            if (host_->modeSwitchingAllowed())
                message(L"Gravity is now ", host_->toggleGroundDetection());
            break;
        case 'K': message(L"Katmai code is now ", host_->toggleSimdMatrixRoutines()); break;
        case 'O': message(L"Occlusion Culling is now ", host_->toggleOcclusionCulling()); break;
        case 'V': message(L"Viewfrustrum Culling is now ", host_->toggleFrustumCulling()); break;
        default: break;
        }
    }
    return shiftOrControl ? 0 : result;
}

int32_t CDeviceHandler::onKeyUp(uint32_t modifiers, uint32_t key)
{
    const auto code = static_cast<int32_t>(key);
    // Done before the scene check, so a key released while no scene is loaded does not stay in the
    // list and get released again by onFocus.
    std::erase(heldKeys_, code);
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr)
        return 0;
    if (releaseToKeySensors(*info, code))
        return 1;
    if (!wantsRecord(*info, names::kKeyUp))
        return 0;
    record().keyCode.setValue(GvKeySensor::actionCode(code));
    record().character.setValue(L"");
    return dispatch(*info, names::kKeyUp, modifiers, kCopyKey);
}

// Shared by onKeyUp and onFocus, so a forced release takes the same path as a real one. Returns
// false without asking anyone while key sensors are disabled.
bool CDeviceHandler::releaseToKeySensors(const GvSceneInfo& info, int32_t code)
{
    return keySensorsEnabled() && anyNode<GvKeyDeviceSensorNode>(info.keySensors, [code](GvKeyDeviceSensorNode& s) {
               return s.keyReleased(s.mapKeyCode(code));
           });
}

// Sensors get the text one character at a time, the record gets it whole. The first character a
// sensor takes ends the call: if "a" of "ab" is taken, "b" is not offered and no record is sent.
int32_t CDeviceHandler::onCharacter(uint32_t modifiers, const wchar_t* text)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr || text == nullptr)
        return 0;
    if (keySensorsEnabled()) {
        for (const wchar_t* c = text; *c != 0; ++c) {
            const auto typed = static_cast<int32_t>(*c);
            if (anyNode<GvKeyDeviceSensorNode>(info->keySensors,
                                               [typed](GvKeyDeviceSensorNode& s) { return s.characterTyped(typed); }))
                return 1;
        }
    }
    if (!wantsRecord(*info, names::kCharacter))
        return 0;
    // Clears the code of the last key event, so a listener does not take it for part of this one.
    record().keyCode.setValue(0);
    record().character.setValue(text);
    return dispatch(*info, names::kCharacter, modifiers, kCopyCharacter);
}

int32_t CDeviceHandler::onFocus(bool hasFocus)
{
    // Keys let go of while the view had no focus never report their release: every held key is released
    // now, so no key sensor stays active.
    const std::vector<int32_t> held = hasFocus ? std::vector<int32_t>{} : std::exchange(heldKeys_, {});
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr)
        return 0;
    anyNode<GvMouseSensor>(info->mouseSensors, [hasFocus](GvMouseSensor& sensor) {
        if (sensor.enabled.getValue() != 0)
            sensor.focus.setValue(hasFocus);
        return false;
    });
    // These releases go to the key sensors only; no key-up record is sent for them.
    for (int32_t code : held)
        releaseToKeySensors(*info, code);
    if (!wantsRecord(*info, names::kFocus))
        return 0;
    // The focus state travels in the key code, 1 for gained and 0 for lost, so the key mask covers
    // it.
    record().keyCode.setValue(hasFocus ? 1 : 0);
    record().character.setValue(L"");
    return dispatch(*info, names::kFocus, 0, kCopyKey);
}

// Makes the record's touch list match the given records. Nodes are reused: after three touches, an
// event with two drops the last node and overwrites the other two.
int32_t CDeviceHandler::touches(uint32_t kind, const GTouchRecord* records, int32_t count)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr || !wantsRecord(*info, kind))
        return 0;
    // Missing records or a negative count give an empty list, and the event is still dispatched.
    if (records == nullptr || count < 0)
        count = 0;
    GvMFNode& list = record().touches;
    while (list.getCount() > count)
        list.removeAt(list.getCount() - 1);
    for (int32_t i = 0; i < count; ++i) {
        auto* touch = rtCast<GvTouch>(list.get1Value(i));
        // A slot without a touch node gets a new one, which the list then holds.
        if (touch == nullptr) {
            touch = new GvTouch;
            list.set1ValueGrow(i, touch);
        }
        const GTouchRecord& r = records[i];
        const Point3<float> at = host_->toNormalized({r.clientX, r.clientY, 0.0f});
        // Converted in the same way as the current position, so the difference between the two is
        // the movement in normalised units.
        const Point3<float> before = host_->toNormalized({r.previousX, r.previousY, 0.0f});
        touch->type.setValue(r.type);
        touch->id.setValue(r.id);
        touch->time.setValue(static_cast<double>(r.time));
        touch->clientPosition.setValue(r.clientX, r.clientY);
        touch->clientPreviousPosition.setValue(r.previousX, r.previousY);
        touch->position.setValue(at);
        touch->previousPosition.setValue(before);
        touch->tapCount.setValue(r.tapCount);
    }
    return dispatch(*info, kind, 0, kCopyTouch);
}

// The four touch handlers differ only in the kind they pass on; the touch list and the gate are
// handled in touches().
int32_t CDeviceHandler::onTouchStart(const GTouchRecord* records, int32_t count)
{
    return touches(names::kTouchStart, records, count);
}

int32_t CDeviceHandler::onTouchMove(const GTouchRecord* records, int32_t count)
{
    return touches(names::kTouchMove, records, count);
}

int32_t CDeviceHandler::onTouchEnd(const GTouchRecord* records, int32_t count)
{
    return touches(names::kTouchEnd, records, count);
}

int32_t CDeviceHandler::onTouchCancel(const GTouchRecord* records, int32_t count)
{
    return touches(names::kTouchCancel, records, count);
}

int32_t CDeviceHandler::onGesture(const GGestureRecord& gesture)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr || !wantsRecord(*info, names::kGesture))
        return 0;
    auto* node = rtCast<GvGuesture>(record().guesture.getValue());
    // Created on the first gesture and reused afterwards, so code that keeps the node sees its
    // values change with the next gesture.
    if (node == nullptr) {
        node = new GvGuesture;
        record().guesture.setValue(node);
    }
    node->type.setValue(gesture.type);
    node->state.setValue(gesture.state);
    node->data.setValue(gesture.dataX, gesture.dataY);
    node->clientPosition.setValue(gesture.clientX, gesture.clientY);
    node->position.setValue(host_->toNormalized({gesture.clientX, gesture.clientY, 0.0f}));
    node->tapCount.setValue(gesture.tapCount);
    return dispatch(*info, names::kGesture, 0, kCopyGesture);
}

int32_t CDeviceHandler::onFlick(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized,
                                int32_t direction)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr || !wantsRecord(*info, names::kFlick))
        return 0;
    fillPointer(window, normalized);
    // Stored as a name, so scripts compare words such as "Left" rather than numbers.
    record().flickDir.setValue(flickName(direction));
    return dispatch(*info, names::kFlick, flags, kCopyFlick);
}

int32_t CDeviceHandler::onHeadPose(const Point3<float>& position, const Rotation& orientation)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr || !wantsRecord(*info, names::kHmdPosOri))
        return 0;
    // Position and orientation are passed on as they come, without conversion to window or
    // normalised coordinates.
    record().hmdPos.setValue(position);
    record().hmdOri.setValue(orientation);
    return dispatch(*info, names::kHmdPosOri, 0, kCopyHeadPose);
}

// Builds a list of words from the flags that hold: a device with only its orientation valid gives
// "hmd ori", and no flag at all gives an empty string.
int32_t CDeviceHandler::onHeadTrackerState(bool present, bool positionValid, bool orientationValid)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr || !wantsRecord(*info, names::kHmdHave))
        return 0;
    GString words;
    for (const auto& [holds, word] : {std::pair{present, L"hmd"}, std::pair{positionValid, L"pos"},
                                      std::pair{orientationValid, L"ori"}}) {
        if (!holds)
            continue;
        // The space goes in front of a word only if one is already there, so none leads or trails.
        if (!words.isEmpty())
            words.appendChar(L' ');
        words.append(word);
    }
    record().hmdHave.setValue(words);
    return dispatch(*info, names::kHmdHave, 0, kCopyHeadState);
}

int32_t CDeviceHandler::onDrop(uint32_t modifiers, const wchar_t* data, const wchar_t* type,
                               const Point3<float>& window, const Point3<float>& normalized)
{
    GvSceneInfo* info = host_ != nullptr ? host_->currentSceneInfo() : nullptr;
    if (info == nullptr || !wantsRecord(*info, names::kDrop))
        return 0;
    fillPointer(window, normalized);
    // A null text becomes an empty one, so the data of an earlier drop does not show up again in
    // the shared record.
    record().data.setValue(data != nullptr ? data : L"");
    record().dataType.setValue(type != nullptr ? type : L"");
    return dispatch(*info, names::kDrop, modifiers, kCopyDrop);
}
