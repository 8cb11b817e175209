#pragma once

// The IntegerTrigger node: any boolean received, TRUE or FALSE, sends "integerKey" as "triggerValue".

#include <cstdint>

#include "nodes/eventutilities/GvTriggerNode.h"
#include "vrml/GvScalarFields.h"

class GvIntegerTrigger : public GvTriggerNode {
    RT_DECLARE_TYPE(GvIntegerTrigger);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 304;

    GvIntegerTrigger();

    int32_t setBoolean(GvField* value);

    GvSFInt32 integerKey{-1};
    GvSFInt32 triggerValue;
};
