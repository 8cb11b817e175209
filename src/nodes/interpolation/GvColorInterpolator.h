#pragma once

// The ColorInterpolator node: on "set_fraction" it blends colours in HSV space, so red to blue passes through green.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "vrml/GvVectorFields.h"

class GvColorInterpolator : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvColorInterpolator);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 18;
    // MPEG-4 quantisation category of "keyValue".
    static constexpr int32_t kKeyValueCategory = 4;

    GvColorInterpolator();

    void evaluate(float fraction) override;
    // "value" takes the first key value, without an event.
    void afterRead() override;

    GvMFColor keyValue;
    GvSFColor value;
};
