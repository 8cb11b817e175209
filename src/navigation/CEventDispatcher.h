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

    GvBrowserServices* player = nullptr;  // not owned
    uint32_t sensorEnable = kEventMaskAll;
    std::vector<HandlerEntry> entries;
    Point3<float> lastPoint{};  // window point of the last pointer event
};
