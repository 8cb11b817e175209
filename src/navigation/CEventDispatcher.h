#pragma once

// The browser's input event dispatcher: a chain of handlers ordered by priority, each admitted to a set of
// event kinds by a mask, the sensor-enable mask and the last pointer position.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "base/RTRoot.h"

class GvBrowserServices;
class IEventHandler;

struct HandlerEntry {
    IEventHandler* handler;  // not owned
    uint32_t mask;  // event kinds the handler is admitted to
    int32_t priority;  // lower values come first
};

class CEventDispatcher : public RTRoot {
    RT_DECLARE_TYPE(CEventDispatcher);

    // Every event kind: all bits but 0x40000000.
    static constexpr uint32_t kEventMaskAll = 0xBFFFFFFF;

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

    // Event-kind bits of the pointer events.
    static constexpr uint32_t kMouseDown = 0x1;
    static constexpr uint32_t kMouseMove = 0x2;
    static constexpr uint32_t kMouseUp = 0x10;
    static constexpr uint32_t kMouseWheel = 0x800;

    // Each remembers the point and offers the event to the handlers admitted to its kind, in chain order,
    // until one answers above 0; that answer, else 0. The wheel's delta is the page's value cut to its low
    // 16 bits.
    int32_t onMouseMove(uint32_t buttons, const Point3<float>& point);
    int32_t onButtonDown(uint32_t buttons, const Point3<float>& point);
    int32_t onButtonUp(uint32_t buttons, const Point3<float>& point);
    int32_t onMouseWheel(uint32_t buttons, uint32_t delta, const Point3<float>& point);

    GvBrowserServices* player = nullptr;  // not owned
    uint32_t sensorEnable = kEventMaskAll;
    std::vector<HandlerEntry> entries;
    Point3<float> lastPoint{};  // window point of the last pointer event

private:
    template <typename Call>
    int32_t offer(uint32_t kind, const Point3<float>& point, const Call& call);
};
