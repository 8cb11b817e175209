#pragma once

// The DeviceSensor node: receives the input events its "eventType" names as a GvEvent record in "event".
// A scene that clears the record's "returnValue" consumes the event.

#include <cstdint>

#include "nodes/keydevicesensor/GvEventNames.h"
#include "nodes/time/GvSensor.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GvEvent;
class GvMFNode;

class GvDeviceSensor : public GvSensor, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvDeviceSensor);
    GV_DECLARE_FIELD_TABLE();

    GvDeviceSensor();

    // Reading done: the mask from "eventType", an empty text meaning every event.
    void afterRead() override;
    // A run-time "eventType" is parsed as it stands (empty: no events); no other change is passed on.
    int32_t fieldChanged(GvField* field) override;
    // The sensor is dynamic, and so is the record it holds.
    bool checkDynamic(PointerHashMap& visited) override;
    Kind sceneInfoKind() const override { return Kind::kDeviceSensor; }

    uint32_t eventMask() const { return eventMask_; }
    bool wants(uint32_t eventBit) const { return enabled.getValue() != 0 && (eventMask_ & eventBit) != 0; }

    enum class Delivery {
        kGoOn,     // the next sensor may see the event
        kEnded,    // the sensor holds a record of another kind: the dispatch stops, the event goes on
        kConsumed  // the scene cleared "returnValue": the event goes no further
    };
    // Hands event to this sensor: copies the modifiers and the copyMask fields into the sensor's own record
    // (or puts event itself into an empty "event"), sends "isActive" TRUE and "event".
    Delivery deliver(GvEvent& event, uint32_t copyMask);

    // The handler's dispatch: sets event's modifiers from modifierFlags and its "returnValue" TRUE, then
    // delivers it to every enabled sensor of sensors whose mask has eventBit, in order. True when consumed.
    static bool dispatch(const GvMFNode& sensors, GvEvent& event, int32_t modifierFlags, uint32_t eventBit,
                         uint32_t copyMask);
    // The loop of dispatch alone, for a caller that prepared the record itself.
    static bool deliverToAll(const GvMFNode& sensors, GvEvent& event, uint32_t eventBit, uint32_t copyMask);

    GvSFString device;
    GvSFString eventType;
    GvSFNode event;

private:
    uint32_t eventMask_ = GvEventNames::kAll;
};
