/*
 * Delivers pointer events along a priority-sorted list of handler entries, and creates and
 * destroys the three standard handlers. An event first passes pointerAt, which stores lastPoint,
 * then offer, which tests mask and capture gate entry by entry and stops at the first positive
 * answer. Broadcasts go through forEachEntry and ignore both tests. The list holds plain pointers,
 * so a handler has to leave it before it is destroyed.
 */
#include "navigation/CEventDispatcher.h"

#include <algorithm>

#include "navigation/CDefaultEventHandler.h"
#include "navigation/CDeviceHandler.h"
#include "navigation/GMultiSensorHandler.h"
#include "navigation/IEventHandler.h"
#include "navigation/IInputHost.h"

RT_DEFINE_TYPE(CEventDispatcher, RTRoot)

CEventDispatcher::CEventDispatcher()
{
    entries.reserve(256);
}

CEventDispatcher::~CEventDispatcher()
{
    releaseHandlers();
}

void CEventDispatcher::addHandler(IEventHandler* handler, uint32_t mask, int32_t priority)
{
    // The list stays sorted because entries are inserted only here: with priorities 1, 2 and 4
    // present, a 3 goes before the 4, and a second 2 before the first.
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [priority](const HandlerEntry& e) { return e.priority >= priority; });
    entries.insert(at, HandlerEntry{handler, mask, priority});
}

void CEventDispatcher::removeHandler(IEventHandler* handler)
{
    std::erase_if(entries, [handler](const HandlerEntry& e) { return e.handler == handler; });
}

template <typename Call>
void CEventDispatcher::forEachEntry(const Call& call)
{
    size_t i = 0;
    while (i < entries.size()) {
        IEventHandler* handler = entries[i].handler;
        // After the call the handler is only compared by address, since it may have left the
        // chain. If A of A, B, C removes itself, index 0 holds B, so i stays and B is called next.
        call(*handler);
        // When the chain shrank before or at this entry, index i already holds the next one.
        if (i < entries.size() && entries[i].handler == handler)
            ++i;
    }
}

void CEventDispatcher::idleHandlers()
{
    forEachEntry([](IEventHandler& h) { h.onIdle(); });
}

void CEventDispatcher::notifyModeChanged(int32_t currentMode, int32_t selectedMode)
{
    forEachEntry([&](IEventHandler& h) { h.onModeChanged(currentMode, selectedMode); });
}

void CEventDispatcher::notifyResetDrag(int32_t reason)
{
    forEachEntry([&](IEventHandler& h) { h.onResetDrag(reason); });
}

void CEventDispatcher::registerStandardHandlers(IInputHost* host, INavigationDriver* navigation,
                                                ISensorHost* sensors, IDeviceHost* device)
{
    releaseHandlers();
    player = host;
    defaultHandler_ = new CDefaultEventHandler(host, navigation, &sensorEnable);
    sensorEnable = kEventMaskAll;
    sensorHandler_ = new GMultiSensorHandler(sensors, &sensorEnable);
    // This reference is given back in releaseHandlers; the default handler is not counted there
    // but deleted directly.
    sensorHandler_->addRef();
    deviceHandler_ = new CDeviceHandler(device, &sensorEnable);
    deviceHandler_->addRef();
    addHandler(deviceHandler_, CDeviceHandler::kMask, CDeviceHandler::kPriority);
    addHandler(sensorHandler_, GMultiSensorHandler::kMask, GMultiSensorHandler::kPriority);
    addHandler(defaultHandler_, kDefaultHandlerMask, kDefaultHandlerPriority);
}

void CEventDispatcher::releaseHandlers()
{
    if (deviceHandler_ != nullptr) {
        // Each handler leaves the chain and its member is cleared before its reference is dropped,
        // so neither the entries nor the getter still point at it by then.
        removeHandler(deviceHandler_);
        GEventHandler* released = deviceHandler_;
        deviceHandler_ = nullptr;
        GEventHandler::release(released);
    }
    if (sensorHandler_ != nullptr) {
        removeHandler(sensorHandler_);
        GEventHandler* released = sensorHandler_;
        sensorHandler_ = nullptr;
        GEventHandler::release(released);
    }
    if (defaultHandler_ == nullptr)
        return;
    removeHandler(defaultHandler_);
    delete defaultHandler_;
    defaultHandler_ = nullptr;
    // A holder gone with its handler must not keep the gate shut.
    captured = false;
    holder = false;
}

bool CEventDispatcher::mayReceive(IEventHandler& handler) const
{
    return !captured || handler.acceptsWhileCaptured();
}

void CEventDispatcher::updateCapture(IEventHandler& handler)
{
    const bool holds = handler.holdsCapture();
    // holder remembers whether the handler served last held the capture. The gate opens only on
    // the change from holding to not holding; a capture for which no holder was seen yet stays
    // closed.
    if (captured && holder && !holds)
        captured = false;
    holder = holds;
}

template <typename Call>
int32_t CEventDispatcher::offer(uint32_t kind, const Point3<float>& point, const Call& call)
{
    const Point3<float> normalized = player != nullptr ? player->windowToNormalized(point) : Point3<float>{};
    int32_t result = 0;
    // By index: a handler may remove itself while it runs.
    for (size_t i = 0; i < entries.size(); ++i) {
        if ((entries[i].mask & kind) == 0)
            continue;
        IEventHandler& handler = *entries[i].handler;
        if (!mayReceive(handler))
            continue;
        result = call(handler, normalized);
        // Runs before the result is tested, so a handler that consumes the event and lets go in
        // the same call still opens the gate. If it does not consume, later entries already see
        // the open gate.
        updateCapture(handler);
        if (result > 0)
            return result;
    }
    return result;
}

Point3<float> CEventDispatcher::pointerAt(const Point3<float>& page)
{
    lastPoint = player != nullptr ? player->followPointer(page) : page;
    return lastPoint;
}

int32_t CEventDispatcher::onMouseMove(uint32_t flags, const Point3<float>& page)
{
    const Point3<float> point = pointerAt(page);
    return offer(kMouseMove, point,
                 [&](IEventHandler& h, const Point3<float>& n) { return h.onMouseMove(flags, point, n); });
}

int32_t CEventDispatcher::onButtonDown(uint32_t flags, const Point3<float>& page)
{
    const Point3<float> point = pointerAt(page);
    return offer(kMouseDown, point, [&](IEventHandler& h, const Point3<float>& n) {
        // The page's flags travel as the buttons argument; modifiers are passed as 0 and no press
        // is marked as a double click.
        return h.onButtonDown(0, flags, point, n, false);
    });
}

int32_t CEventDispatcher::onButtonUp(uint32_t flags, const Point3<float>& page)
{
    const Point3<float> point = pointerAt(page);
    return offer(kMouseUp, point,
                 [&](IEventHandler& h, const Point3<float>& n) { return h.onButtonUp(0, flags, point, n); });
}

int32_t CEventDispatcher::onMouseWheel(uint32_t flags, uint32_t delta, const Point3<float>& page)
{
    const Point3<float> point = pointerAt(page);
    // A delta of -120 arrives as 0xFFFFFF88 and goes on as 0xFF88, so its sign survives only in
    // bit 15.
    const uint32_t low = delta & 0xFFFFu;
    return offer(kMouseWheel, point, [&](IEventHandler& h, const Point3<float>& n) {
        return h.onMouseWheel(flags, low, point, n);
    });
}

int32_t CEventDispatcher::rePick()
{
    const uint32_t status = player != nullptr ? player->hitStatus() : 0;
    // Already mapped by the host when stored, so it does not pass followPointer again.
    const Point3<float> at = lastPoint;
    return offer(kMouseMove, at, [&](IEventHandler& h, const Point3<float>& n) {
        return h.onHitStatus(at, n, status);
    });
}
