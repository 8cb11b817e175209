// The end-of-frame walk over the browser's lists of sensors that are active only while frames reach them.

#include "core/GPicker.h"

#include "core/GPlayer.h"
#include "nodes/environment/GvProximitySensor.h"
#include "nodes/environment/GvVisibilitySensor.h"
#include "nodes/spatial/GvZoneNode.h"

namespace {

// One pass over list: members that this frame did not confirm (held by someone besides the list, active,
// reached and held) are ended and dropped; both marks are cleared for the next frame. The list is
// rebuilt once when something goes, so the walk stays linear.
template <class Sensor>
void endUnconfirmed(GvMFNode& list, double browserTime)
{
    GvMFNode kept;
    bool dropped = false;
    for (int32_t i = 0; i < list.getCount(); ++i) {
        GvNode* node = list.get1Value(i);
        auto* sensor = rtCast<Sensor>(node);
        // Anything else has no marks to confirm it.
        if (sensor == nullptr) {
            dropped = true;
            continue;
        }
        const bool keep = sensor->refCount() > 1 && sensor->isActive.getValue() && sensor->frameReached != 0 &&
                          sensor->frameHeld != 0;
        sensor->frameReached = 0;
        sensor->frameHeld = 0;
        if (keep) {
            kept.append(sensor);
            continue;
        }
        dropped = true;
        if (sensor->isActive.getValue()) {
            sensor->exitTime.setValue(browserTime);
            sensor->setActive(false);
        }
    }
    if (dropped) {
        list.removeAll();
        for (int32_t i = 0; i < kept.getCount(); ++i)
            list.append(kept.get1Value(i));
    }
    list.clearChanged();
}

}  // namespace

void GPicker::endVisibilitySensors()
{
    if (player_.activeVisibilitySensors.getCount() > 0)
        endUnconfirmed<GvVisibilitySensor>(player_.activeVisibilitySensors, player_.getTime());
}

void GPicker::endProximitySensors()
{
    if (activeProximitySensors_.getCount() > 0)
        endUnconfirmed<GvProximitySensor>(activeProximitySensors_, player_.getTime());
}

void GPicker::endZones()
{
    // Every frame, not only after the list changed: a zone that stops being drawn must end.
    GvMFNode& list = player_.activeZones;
    GvMFNode kept;
    bool dropped = false;
    const double time = player_.getTime();
    for (int32_t i = 0; i < list.getCount(); ++i) {
        GvNode* node = list.get1Value(i);
        auto* zone = rtCast<GvZoneNode>(node);
        // Anything else stays untouched.
        if (zone == nullptr || zone->endFrame(time))
            kept.append(node);
        else
            dropped = true;
    }
    if (dropped) {
        list.removeAll();
        for (int32_t i = 0; i < kept.getCount(); ++i)
            list.append(kept.get1Value(i));
    }
    list.clearChanged();
}

void GPicker::endFrameSensors()
{
    endVisibilitySensors();
    endProximitySensors();
    endZones();
}

void GPicker::addActiveSensor(GvNode* sensor)
{
    // A sensor joins once, when it turns active, so no search for duplicates is needed.
    if (rtCast<GvVisibilitySensor>(sensor) != nullptr)
        player_.activeVisibilitySensors.append(sensor);
    else if (rtCast<GvProximitySensor>(sensor) != nullptr)
        activeProximitySensors_.append(sensor);
}

void GPicker::addActiveZone(GvNode* zone)
{
    player_.activeZones.addUnique(zone);
}
