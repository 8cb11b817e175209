#pragma once

// The PositionInterpolator node: on "set_fraction" it blends 3D points linearly.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "vrml/GvVectorFields.h"

class GvPositionInterpolator : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvPositionInterpolator);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 72;
    // MPEG-4 quantisation category of "keyValue".
    static constexpr int32_t kKeyValueCategory = 1;

    GvPositionInterpolator();

    void evaluate(float fraction) override;
    // "value" takes the first key value, without an event.
    void afterRead() override;

    GvMFVec3f keyValue;
    GvSFVec3f value;
};
