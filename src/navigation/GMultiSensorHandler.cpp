/*
 * Routes pointer input to the handlers of the sensors under the pointer and follows a pressed
 * anchor. A button press picks the handlers and may remember an anchor; moves then reach those
 * handlers until the button is released, when the drag is reset and the anchor activated. A press
 * that moves too far becomes a navigation drag instead and follows no link. Flicks use a separate
 * list that lives for one call.
 */
#include "navigation/GMultiSensorHandler.h"

#include <algorithm>
#include <cmath>

#include "navigation/ISensorHost.h"
#include "platform/win32/SystemMetrics.h"

RT_DEFINE_TYPE(GMultiSensorHandler, GEventHandler)

GMultiSensorHandler::GMultiSensorHandler(ISensorHost* host, const uint32_t* sensorKinds)
    : GEventHandler(host), handlers(host), flickHandlers(host), host_(host), sensorEnable_(sensorKinds)
{
}

GMultiSensorHandler::~GMultiSensorHandler() = default;

bool GMultiSensorHandler::inGameMode() const
{
    return host_ != nullptr && host_->navigationMode() == kModeGame;
}

// Needs a host, the geometry sensor bit, and, in game mode, a viewer that is not moving. The bits
// are read through the pointer at each call, so a change takes effect with the next event.
bool GMultiSensorHandler::gatesOpen() const
{
    if (host_ == nullptr || sensorEnable_ == nullptr || (*sensorEnable_ & kGeometrySensors) == 0)
        return false;
    return !(inGameMode() && host_->navigationMoving());
}

// Returns the greatest answer, including that of a handler dropped during the pass. If the second
// of three handlers finishes, it is removed, the index stays at 1 and the former third is called
// next.
template <typename Call>
int32_t GMultiSensorHandler::forEachHandler(GSensorHandlerList& list, const Call& call)
{
    int32_t result = 0;
    // By index: a dropped handler's successor moves into its place.
    size_t i = 0;
    while (i < list.size()) {
        const int32_t answer = call(list[i]);
        result = std::max(result, answer);
        if (answer == GSensorHandler::kStateFinished)
            list.removeAt(i);
        else
            ++i;
    }
    return result;
}

int32_t GMultiSensorHandler::onButtonDown(uint32_t modifiers, uint32_t buttons, const Point3<float>& window,
                                          const Point3<float>& normalized, bool doubleClick)
{
    // The value must be exactly one button: 0x3, both together, starts nothing.
    if (!gatesOpen() || (buttons != 0x1 && buttons != 0x2))
        return 0;
    pressed = true;
    pressPoint = window;
    point = window;
    flags = static_cast<int32_t>(modifiers);
    pickResult = host_->pickSensors(normalized, ISensorHost::kPickPress, modifiers, &handlers);
    if ((pickResult & ISensorHost::kResultAnchor) != 0) {
        if (GvNode* current = host_->currentAnchor())
            anchor.set(current);
    }
    forEachHandler(handlers, [&](GSensorHandler& h) { return h.beginDrag(modifiers, static_cast<int32_t>(buttons), normalized, doubleClick); });
    // Handlers that finished in beginDrag have already left the list, so they do not make the
    // press count as handled.
    return !handlers.empty() && inGameMode() ? 1 : 0;
}

int32_t GMultiSensorHandler::onMouseMove(uint32_t flagsNow, const Point3<float>& window,
                                         const Point3<float>& normalized)
{
    if (!gatesOpen())
        return 0;
    host_->pickSensors(normalized, ISensorHost::kPickRefresh, 0, nullptr);
    // A press on a sensor without an anchor skips this test, so its drag can go any distance.
    // Otherwise the distance is taken per axis from the press point: with a system threshold of 4,
    // a move of 4 pixels still counts as a click and 5 does not.
    if (pressed && (anchor || (pickResult & ISensorHost::kResultSensor) == 0)) {
        const float dx = std::fabs(window.x - pressPoint.x);
        const float dy = std::fabs(window.y - pressPoint.y);
        if (dx > static_cast<float>(GetSystemMetrics(SM_CXDRAG)) ||
            dy > static_cast<float>(GetSystemMetrics(SM_CYDRAG))) {
            // Stays set until the button is released, so moving back to the press point does not
            // bring the click back.
            movedAway = true;
            return 0;
        }
    }
    return forEachHandler(handlers,
                          [&](GSensorHandler& h) { return h.onMouseMove(flagsNow, window, normalized); });
}

int32_t GMultiSensorHandler::onHover(uint32_t, int32_t, const Point3<float>&, const Point3<float>& normalized)
{
    if (!gatesOpen())
        return 0;
    const uint32_t result = host_->pickSensors(normalized, ISensorHost::kPickHover, 0, nullptr);
    return result != 0 || (!handlers.empty() && inGameMode()) ? 1 : 0;
}

int32_t GMultiSensorHandler::onButtonUp(uint32_t, uint32_t buttons, const Point3<float>&,
                                        const Point3<float>& normalized)
{
    if (!gatesOpen())
        return 0;
    if ((buttons & 0x3) == 0) {
        pickResult = 0;
        return 0;
    }
    host_->pickSensors(normalized, ISensorHost::kPickRefresh, 0, nullptr);
    // A press that became a navigation drag only ends that drag; the handlers get no onResetDrag
    // and the anchor is not activated.
    if (movedAway) {
        movedAway = false;
        host_->endNavigationDrag();
    } else {
        const int32_t reason = (buttons & 0x1) != 0 ? GSensorHandler::kReasonRelease : GSensorHandler::kReasonOther;
        forEachHandler(handlers, [&](GSensorHandler& h) { return h.onResetDrag(reason); });
        if (anchor) {
            // Held while the link is followed: following it may unload the world that holds the Anchor.
            const GvNodeHandle followed = anchor;
            host_->activateAnchor(*followed.get());
        }
    }
    pressed = false;
    resetSensors();
    pickResult = 0;
    return 0;
}

int32_t GMultiSensorHandler::onHitStatus(const Point3<float>& window, const Point3<float>& normalized, uint32_t)
{
    if (!gatesOpen())
        return 0;
    const uint32_t status = host_->pickSensors(normalized, ISensorHost::kPickRefresh, 0, nullptr);
    return forEachHandler(handlers, [&](GSensorHandler& h) { return h.onHitStatus(window, normalized, status); });
}

int32_t GMultiSensorHandler::onFlick(uint32_t flagsNow, const Point3<float>& window, const Point3<float>& normalized,
                                     int32_t direction)
{
    // Flicks have their own enable bit and do not ask gatesOpen, so they also work with geometry
    // sensors off or while moving in game mode.
    if (host_ == nullptr || sensorEnable_ == nullptr || (*sensorEnable_ & kFlickSensors) == 0)
        return 0;
    host_->pickSensors(normalized, ISensorHost::kPickFlick, 0, &flickHandlers);
    const int32_t result = forEachHandler(
        flickHandlers, [&](GSensorHandler& h) { return h.onFlick(flagsNow, window, normalized, direction); });
    flickHandlers.clear();
    return result;
}

int32_t GMultiSensorHandler::onCancel()
{
    if (!gatesOpen())
        return 0;
    resetSensors();
    pickResult = 0;
    return 0;
}

int32_t GMultiSensorHandler::onResetDrag(int32_t reason)
{
    if (!gatesOpen())
        return 0;
    // The handlers hear the reason before resetSensors clears their sensors; their answers only
    // decide which of them leave the list.
    forEachHandler(handlers, [&](GSensorHandler& h) { return h.onResetDrag(reason); });
    pressed = false;
    resetSensors();
    pickResult = 0;
    return 0;
}

void GMultiSensorHandler::resetSensors()
{
    anchor.set(nullptr);
    for (size_t i = 0; i < handlers.size(); ++i)
        handlers[i].clearSensor();
}
