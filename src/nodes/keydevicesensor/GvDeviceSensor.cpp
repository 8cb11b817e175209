/*
 * Offers input events to device sensors and reports whether a scene consumed one. dispatch
 * prepares the handed record, then deliverToAll walks the sensors in list order and passes it to
 * those that want the event's bit. deliver sends "isActive", then "event", and reads "returnValue"
 * back. The mask is parsed from "eventType" after reading and at each later change, so the test
 * per event is a single AND.
 */
#include "nodes/keydevicesensor/GvDeviceSensor.h"

#include "nodes/core/GvEvent.h"

RT_DEFINE_TYPE(GvDeviceSensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvDeviceSensor)

GvDeviceSensor::GvDeviceSensor()
{
    clearFlag(kGrouping);
    setFlag(kWantsAfterRead);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"device", device, kExposed);
    table.addField(L"eventType", eventType, kExposed);
    table.addField(L"event", event, kExposed);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
    // The flag belongs to the table the class shares, not to this instance, so it is set only
    // while the table is being registered.
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kClassFlag8;
}

void GvDeviceSensor::afterRead()
{
    const GString& text = eventType.getValue();
    eventMask_ = text.isEmpty() ? GvEventNames::kAll : GvEventNames::parseMask(text.text());
}

int32_t GvDeviceSensor::fieldChanged(GvField* field)
{
    if (field == &eventType)
        eventMask_ = GvEventNames::parseMask(eventType.getValue().text());
    return 0;
}

bool GvDeviceSensor::checkDynamic(PointerHashMap& visited)
{
    if (GvNode* record = event.getValue())
        record->setFlag(kDynamic);
    return GvSensor::checkDynamic(visited);
}

namespace {

// A field that is already TRUE is touched instead of set, so a second event in a row goes out as
// TRUE too.
void sendTrue(GvSFBool& field)
{
    if (field.getValue() != 0) {
        field.setDefault(false);
        field.touch();
    } else {
        field.setValue(true);
    }
}

}  // namespace

GvDeviceSensor::Delivery GvDeviceSensor::deliver(GvEvent& handed, uint32_t copyMask)
{
    GvNode* held = event.getValue();
    GvEvent* record = &handed;
    if (held == nullptr) {
        event.setValue(&handed, false);
    } else if (auto* own = rtCast<GvEvent>(held)) {
        if (own != &handed) {
            // "returnValue" starts TRUE again here, since a FALSE left from the previous event
            // would consume this one.
            own->copyFrom(handed, copyMask);
            sendTrue(own->returnValue);
        }
        record = own;
    } else {
        if (isActive.getValue() != 0) {
            isActive.setValue(false);
        } else {
            isActive.setDefault(false);
            isActive.touch();
        }
        return Delivery::kEnded;
    }
    // The record may go away with a route that replaces "event"; it is held for the check below.
    GvNodeHandle keep(record);
    sendTrue(isActive);
    event.setDefault(false);
    event.touch();
    // Read only after both sends, so that a FALSE the scene stored in answer to them counts.
    return record->returnValue.getValue() != 0 ? Delivery::kGoOn : Delivery::kConsumed;
}

bool GvDeviceSensor::dispatch(const GvMFNode& sensors, GvEvent& handed, int32_t modifierFlags, uint32_t eventBit,
                              uint32_t copyMask)
{
    handed.setModifiers(modifierFlags);
    sendTrue(handed.returnValue);
    return deliverToAll(sensors, handed, eventBit, copyMask);
}

bool GvDeviceSensor::deliverToAll(const GvMFNode& sensors, GvEvent& handed, uint32_t eventBit, uint32_t copyMask)
{
    for (int32_t i = 0; i < sensors.getCount(); ++i) {
        auto* sensor = rtCast<GvDeviceSensor>(sensors.get1Value(i));
        if (sensor == nullptr || !sensor->wants(eventBit))
            continue;
        // Delivery sends events into the scene, which may drop this sensor; the handle holds it
        // until the turn is over.
        GvNodeHandle keep(sensor);
        switch (sensor->deliver(handed, copyMask)) {
        case Delivery::kGoOn: break;
        case Delivery::kEnded: return false;
        case Delivery::kConsumed: return true;
        }
    }
    return false;
}
