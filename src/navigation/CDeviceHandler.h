#pragma once

// The first handler of the chain: offers every event to the world's mouse and key sensors and, as a
// filled GvEvent record, to the browser's "event" output and the world's device sensors. It consumes an
// event (1) only when a scene node reports it processed. It also carries the browser's key commands.

#include <cstdint>
#include <vector>

#include "navigation/GEventHandler.h"
#include "vrml/GvNode.h"

class GvEvent;
class GvSceneInfo;
class IDeviceHost;

class CDeviceHandler : public GEventHandler {
public:
    static constexpr uint32_t kMask = 0xBFFFFFFF;
    static constexpr int32_t kPriority = 1;
    // Input modifier flags.
    static constexpr uint32_t kShift = 0x04;
    static constexpr uint32_t kControl = 0x08;
    static constexpr uint32_t kAlt = 0x20;
    // The sensor-enable bit of the key sensors.
    static constexpr uint32_t kKeySensorsEnabled = 0x100;

    // Puts its record into the host's "event" output. sensorEnable is the dispatcher's; null enables all.
    CDeviceHandler(IDeviceHost* host, const uint32_t* sensorEnable);
    ~CDeviceHandler() override;

    int32_t onButtonDown(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                         const Point3<float>& normalized, bool doubleClick) override;
    int32_t onButtonUp(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                       const Point3<float>& normalized) override;
    int32_t onMouseMove(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized) override;
    int32_t onMouseWheel(uint32_t flags, uint32_t delta, const Point3<float>& window,
                         const Point3<float>& normalized) override;
    int32_t onHitStatus(const Point3<float>& window, const Point3<float>& normalized, uint32_t hitStatus) override;
    int32_t onMouseLeave(int32_t ignored1, int32_t ignored2) override;
    int32_t onKeyDown(uint32_t modifiers, uint32_t key) override;
    int32_t onKeyUp(uint32_t modifiers, uint32_t key) override;
    int32_t onCharacter(uint32_t modifiers, const wchar_t* text) override;
    int32_t onFocus(bool hasFocus) override;
    int32_t onTouchStart(const GTouchRecord* touches, int32_t count) override;
    int32_t onTouchMove(const GTouchRecord* touches, int32_t count) override;
    int32_t onTouchEnd(const GTouchRecord* touches, int32_t count) override;
    int32_t onTouchCancel(const GTouchRecord* touches, int32_t count) override;
    int32_t onGesture(const GGestureRecord& gesture) override;
    int32_t onFlick(uint32_t flags, const Point3<float>& window, const Point3<float>& normalized,
                    int32_t direction) override;
    int32_t onHeadPose(const Point3<float>& position, const Rotation& orientation) override;
    int32_t onHeadTrackerState(bool present, bool positionValid, bool orientationValid) override;
    int32_t onDrop(uint32_t modifiers, const wchar_t* data, const wchar_t* type, const Point3<float>& window,
                   const Point3<float>& normalized) override;

    // The mask whose key-sensor bit lets key sensors take part; null enables them.
    void setSensorEnable(const uint32_t* mask) { sensorEnable_ = mask; }

    GvEvent& record() const;
    // The name of a flick direction code; "Unknown" outside the table.
    static const wchar_t* flickName(int32_t direction);

private:
    // Whether the record is to be filled and dispatched for an event of kind bits.
    bool wantsRecord(const GvSceneInfo& info, uint32_t bits) const;
    // Sets the record's type, sends it through the browser's "event" output and on to the device
    // sensors; 1 when consumed.
    int32_t dispatch(const GvSceneInfo& info, uint32_t kind, uint32_t modifiers, uint32_t copyMask);
    void fillPointer(const Point3<float>& window, const Point3<float>& normalized);
    int32_t touches(uint32_t kind, const GTouchRecord* touches, int32_t count);
    bool keySensorsEnabled() const;
    // Offers a key release to the key sensors; true when one consumed it.
    bool releaseToKeySensors(const GvSceneInfo& info, int32_t code);
    int32_t keyCommands(uint32_t modifiers, uint32_t key);

    IDeviceHost* host_;  // not owned; null: no scene information, every operation answers 0
    const uint32_t* sensorEnable_;
    GvNodeHandle record_;
    // Keys pressed and not yet released, in press order; released to the key sensors when the focus goes.
    std::vector<int32_t> heldKeys_;
};
