#pragma once

// The CoordinateInterpolator node: on "set_fraction" it blends lists of 3D points element by element; each key owns keyValue / key points.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "vrml/GvVectorFields.h"

class GvCoordinateInterpolator : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvCoordinateInterpolator);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 25;
    // MPEG-4 quantisation category of "keyValue".
    static constexpr int32_t kKeyValueCategory = 1;

    GvCoordinateInterpolator();

    void evaluate(float fraction) override;
    // "value" takes the first key's elements, without an event.
    void afterRead() override;

    GvMFVec3f keyValue;
    GvMFVec3f value;
};
