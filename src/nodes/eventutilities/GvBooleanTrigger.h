#pragma once

// The BooleanTrigger node: any time received sends "triggerTrue" TRUE.

#include <cstdint>

#include "nodes/eventutilities/GvTriggerNode.h"

class GvBooleanTrigger : public GvTriggerNode {
    RT_DECLARE_TYPE(GvBooleanTrigger);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 303;

    GvBooleanTrigger();

    int32_t setTriggerTime(GvField* value);

    GvSFBool triggerTrue;
};
