#pragma once

// The TimeTrigger node: any boolean received, TRUE or FALSE, sends the browser's time as "triggerTime".

#include <cstdint>

#include "nodes/eventutilities/GvTriggerNode.h"
#include "vrml/GvTimeFields.h"

class GvTimeTrigger : public GvTriggerNode {
    RT_DECLARE_TYPE(GvTimeTrigger);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 305;

    GvTimeTrigger();

    int32_t setBoolean(GvField* value);

    GvSFTime triggerTime{-1.0};
};
