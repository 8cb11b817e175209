#pragma once

// The BooleanSequencer node: sends the "keyValue" boolean the fraction selects.

#include <cstdint>

#include "nodes/eventutilities/GvSequencerNode.h"
#include "vrml/GvBoolEnumFields.h"

class GvBooleanSequencer : public GvSequencerNode {
    RT_DECLARE_TYPE(GvBooleanSequencer);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 307;

    GvBooleanSequencer();

    void evaluate(float fraction) override;

    GvMFBool keyValue;
    GvSFBool value;
};
