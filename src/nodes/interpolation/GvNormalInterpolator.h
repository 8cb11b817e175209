#pragma once

// The NormalInterpolator node: on "set_fraction" it blends lists of normals element by element and normalises each result; each key owns keyValue / key normals.

#include <cstdint>

#include "nodes/interpolation/GvInterpolatorNode.h"
#include "vrml/GvVectorFields.h"

class GvNormalInterpolator : public GvInterpolatorNode {
    RT_DECLARE_TYPE(GvNormalInterpolator);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 63;
    // MPEG-4 quantisation category of "keyValue".
    static constexpr int32_t kKeyValueCategory = 9;

    GvNormalInterpolator();

    void evaluate(float fraction) override;
    // "value" takes the first key's elements, without an event.
    void afterRead() override;

    GvMFVec3f keyValue;
    GvMFVec3f value;
};
