#pragma once

// The OrientationInterpolator node: on "set_fraction" it blends rotations along the shorter arc of their unit quaternions.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "vrml/GvRotationFields.h"

class GvOrientationInterpolator : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvOrientationInterpolator);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 65;
    // MPEG-4 quantisation category of "keyValue".
    static constexpr int32_t kKeyValueCategory = 10;

    GvOrientationInterpolator();

    void evaluate(float fraction) override;
    // "value" takes the first key value, without an event.
    void afterRead() override;

    GvMFRotation keyValue;
    GvSFRotation value;
};
