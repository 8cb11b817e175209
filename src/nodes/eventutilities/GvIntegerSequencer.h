#pragma once

// The IntegerSequencer node: sends the "keyValue" integer the fraction selects.

#include <cstdint>

#include "nodes/eventutilities/GvSequencerNode.h"
#include "vrml/GvScalarFields.h"

class GvIntegerSequencer : public GvSequencerNode {
    RT_DECLARE_TYPE(GvIntegerSequencer);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 308;

    GvIntegerSequencer();

    void evaluate(float fraction) override;

    GvMFInt32 keyValue;
    GvSFInt32 value;
};
