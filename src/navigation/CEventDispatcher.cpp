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
