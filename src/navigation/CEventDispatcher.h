#pragma once

// The browser's input event dispatcher: a chain of handlers ordered by priority, each admitted to a set of
// event kinds by a mask, the capture gate, the sensor-enable mask and the last pointer position.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "base/RTRoot.h"

class CDefaultEventHandler;
class CDeviceHandler;
class IDeviceHost;
class GMultiSensorHandler;
class IEventHandler;
class IInputHost;
class INavigationDriver;
class ISensorHost;

struct HandlerEntry {
    IEventHandler* handler;  // not owned
    uint32_t mask;  // event kinds the handler is admitted to
    int32_t priority;  // lower values come first
};

class CEventDispatcher : public RTRoot {
    RT_DECLARE_TYPE(CEventDispatcher);

    // Every event kind: all bits but 0x40000000.
    static constexpr uint32_t kEventMaskAll = 0xBFFFFFFF;

    // Event-kind bits of the pointer events.
    static constexpr uint32_t kMouseDown = 0x1;
    static constexpr uint32_t kMouseMove = 0x2;
    static constexpr uint32_t kMouseUp = 0x10;
    static constexpr uint32_t kMouseWheel = 0x800;

    // The standard default handler's place in the chain.
    static constexpr uint32_t kDefaultHandlerMask = 0x2A0BFF;
    static constexpr int32_t kDefaultHandlerPriority = 4;

    CEventDispatcher();
    ~CEventDispatcher() override;
    CEventDispatcher(const CEventDispatcher&) = delete;
    CEventDispatcher& operator=(const CEventDispatcher&) = delete;

    // Goes before the first entry of the same or a greater priority, so the newest of equals comes first.
    void addHandler(IEventHandler* handler, uint32_t mask, int32_t priority);
    // Removes every entry of the handler.
    void removeHandler(IEventHandler* handler);
    // onIdle of every entry in chain order, whatever its mask. A handler may remove itself (or an earlier
    // one) meanwhile without the next one missing its call.
    void idleHandlers();
    // Every entry in chain order, whatever its mask: the navigation's mode changed; every drag ends.
    void notifyModeChanged(int32_t currentMode, int32_t selectedMode);
    void notifyResetDrag(int32_t reason);

    // Stores the host and fills the chain with the standard handlers made for it: the device handler at
    // priority 1, the multi-sensor handler at 2, the default handler at 4; a chain already filled is
    // released first. The multi-sensor handler drives sensors only through a sensor host, the device
    // handler reaches the world only through a device host.
    void registerStandardHandlers(IInputHost* host, INavigationDriver* navigation, ISensorHost* sensors = nullptr,
                                  IDeviceHost* device = nullptr);
    // Removes and destroys the standard handlers only; harmless when there are none.
    void releaseHandlers();
    CDeviceHandler* getDeviceHandler() const { return deviceHandler_; }
    CDefaultEventHandler* getDefaultHandler() const { return defaultHandler_; }
    GMultiSensorHandler* getSensorHandler() const { return sensorHandler_; }

    // The page's point goes through the host's pointer first (IInputHost::followPointer).
    // Each remembers the point and offers the event to the handlers admitted to its kind that the capture
    // gate lets through, in chain order, until one answers 1 or more; that answer, else the last one (0
    // on an empty chain). The wheel's delta is the page's value cut to its low 16 bits.
    int32_t onMouseMove(uint32_t flags, const Point3<float>& page);
    int32_t onButtonDown(uint32_t flags, const Point3<float>& page);
    int32_t onButtonUp(uint32_t flags, const Point3<float>& page);
    int32_t onMouseWheel(uint32_t flags, uint32_t delta, const Point3<float>& page);
    // The last pointer position again, with the host's hit status, to the handlers admitted to moves.
    int32_t rePick();

    // Capture gate: while captured only handlers that accept it receive events; a holder that lets go
    // opens the gate.
    bool mayReceive(IEventHandler& handler) const;
    void updateCapture(IEventHandler& handler);

    IInputHost* player = nullptr;  // not owned
    // Which pointing-device sensor kinds react to the pointer (not which events are delivered).
    uint32_t sensorEnable = kEventMaskAll;
    std::vector<HandlerEntry> entries;
    bool captured = false;
    bool holder = false;
    Point3<float> lastPoint{};  // window point of the last pointer event

private:
    // The host's pointer at the page's point, remembered as lastPoint.
    Point3<float> pointerAt(const Point3<float>& page);
    template <typename Call>
    void forEachEntry(const Call& call);
    template <typename Call>
    int32_t offer(uint32_t kind, const Point3<float>& point, const Call& call);

    CDefaultEventHandler* defaultHandler_ = nullptr;  // owned
    GMultiSensorHandler* sensorHandler_ = nullptr;  // one reference held
    CDeviceHandler* deviceHandler_ = nullptr;  // one reference held
};
