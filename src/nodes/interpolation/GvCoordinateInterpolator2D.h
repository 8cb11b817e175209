#pragma once

// The CoordinateInterpolator2D node: on "set_fraction" it blends lists of 2D points element by element; each key owns keyValue / key points.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "vrml/GvVectorFields.h"

class GvCoordinateInterpolator2D : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvCoordinateInterpolator2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 26;
    // MPEG-4 quantisation category of "keyValue".
    static constexpr int32_t kKeyValueCategory = 2;

    GvCoordinateInterpolator2D();

    void evaluate(float fraction) override;
    // "value" takes the first key's elements, without an event.
    void afterRead() override;

    GvMFVec2f keyValue;
    GvMFVec2f value;
};
