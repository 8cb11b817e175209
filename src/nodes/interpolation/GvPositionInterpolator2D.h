#pragma once

// The PositionInterpolator2D node: on "set_fraction" it blends 2D points linearly.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "vrml/GvVectorFields.h"

class GvPositionInterpolator2D : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvPositionInterpolator2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 73;
    // MPEG-4 quantisation category of "keyValue".
    static constexpr int32_t kKeyValueCategory = 2;

    GvPositionInterpolator2D();

    void evaluate(float fraction) override;
    // "value" takes the first key value, without an event.
    void afterRead() override;

    GvMFVec2f keyValue;
    GvSFVec2f value;
};
