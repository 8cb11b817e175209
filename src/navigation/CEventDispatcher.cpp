#include "navigation/CEventDispatcher.h"

#include <algorithm>

#include "navigation/IEventHandler.h"

RT_DEFINE_TYPE(CEventDispatcher, RTRoot)

CEventDispatcher::CEventDispatcher()
{
    entries.reserve(256);
}

CEventDispatcher::~CEventDispatcher() = default;

void CEventDispatcher::addHandler(IEventHandler* handler, uint32_t mask, int32_t priority)
{
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [priority](const HandlerEntry& e) { return e.priority >= priority; });
    entries.insert(at, HandlerEntry{handler, mask, priority});
}

void CEventDispatcher::removeHandler(IEventHandler* handler)
{
    std::erase_if(entries, [handler](const HandlerEntry& e) { return e.handler == handler; });
}

void CEventDispatcher::idleHandlers()
{
    size_t i = 0;
    while (i < entries.size()) {
        IEventHandler* handler = entries[i].handler;
        handler->onIdle();
        // When the chain shrank before or at this entry, index i already holds the next one.
        if (i < entries.size() && entries[i].handler == handler)
            ++i;
    }
}

template <typename Call>
int32_t CEventDispatcher::offer(uint32_t kind, const Point3<float>& point, const Call& call)
{
    lastPoint = point;
    if ((sensorEnable & kind) == 0)
        return 0;
    // By index: a handler may remove itself while it runs.
    for (size_t i = 0; i < entries.size(); ++i) {
        if ((entries[i].mask & kind) == 0)
            continue;
        const int32_t result = call(*entries[i].handler);
        if (result > 0)
            return result;
    }
    return 0;
}

int32_t CEventDispatcher::onMouseMove(uint32_t buttons, const Point3<float>& point)
{
    return offer(kMouseMove, point, [&](IEventHandler& h) { return h.onMouseMove(buttons, point); });
}

int32_t CEventDispatcher::onButtonDown(uint32_t buttons, const Point3<float>& point)
{
    return offer(kMouseDown, point, [&](IEventHandler& h) { return h.onButtonDown(buttons, point); });
}

int32_t CEventDispatcher::onButtonUp(uint32_t buttons, const Point3<float>& point)
{
    return offer(kMouseUp, point, [&](IEventHandler& h) { return h.onButtonUp(buttons, point); });
}

int32_t CEventDispatcher::onMouseWheel(uint32_t buttons, uint32_t delta, const Point3<float>& point)
{
    const uint32_t low = delta & 0xFFFFu;
    return offer(kMouseWheel, point, [&](IEventHandler& h) { return h.onMouseWheel(buttons, low, point); });
}
