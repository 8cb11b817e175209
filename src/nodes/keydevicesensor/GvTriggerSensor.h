#pragma once

// The TriggerSensor node: a sensor driven only by its inputs. "set_trigger" TRUE sends "isActive" TRUE
// and the browser time as "triggerTime"; FALSE sends "isActive" FALSE only.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"

class GvTriggerSensor : public GvSensor, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvTriggerSensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 310;

    GvTriggerSensor();

    // Handlers of "set_trigger" and "set_isActive"; they act whether or not the sensor is enabled.
    int32_t setTrigger(GvField* value);
    int32_t setIsActive(GvField* value);

    // Filed by the scene-info traversal only: the default hook registers nothing.
    int32_t doGeneric(GTraversal& traversal) override;
    Kind sceneInfoKind() const override { return Kind::kTriggerSensor; }

    GvSFString description;
    GvSFTime triggerTime;

private:
    void sendActive(bool active);
};
