#pragma once

// The BooleanToggle node: each TRUE received flips "toggle"; FALSE does nothing.

#include <cstdint>

#include "nodes/eventutilities/GvTriggerNode.h"

class GvBooleanToggle : public GvTriggerNode {
    RT_DECLARE_TYPE(GvBooleanToggle);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 302;

    GvBooleanToggle();

    int32_t setBoolean(GvField* value);

    GvSFBool toggle;
};
