#pragma once

// The BooleanFilter node: TRUE goes to "inputTrue", FALSE to "inputFalse", and the negation of either to
// "inputNegate".

#include <cstdint>

#include "nodes/eventutilities/GvTriggerNode.h"

class GvBooleanFilter : public GvTriggerNode {
    RT_DECLARE_TYPE(GvBooleanFilter);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 301;

    GvBooleanFilter();

    int32_t setBoolean(GvField* value);

    GvSFBool inputTrue;
    GvSFBool inputFalse;
    GvSFBool inputNegate;
};
