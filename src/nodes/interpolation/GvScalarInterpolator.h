#pragma once

// The ScalarInterpolator node: on "set_fraction" it blends floats linearly.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "vrml/GvNumericFields.h"

class GvScalarInterpolator : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvScalarInterpolator);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 78;
    // MPEG-4 quantisation category of "keyValue".
    static constexpr int32_t kKeyValueCategory = 0;

    GvScalarInterpolator();

    void evaluate(float fraction) override;
    // "value" takes the first key value, without an event.
    void afterRead() override;

    GvMFFloat keyValue;
    GvSFFloat value;
};
