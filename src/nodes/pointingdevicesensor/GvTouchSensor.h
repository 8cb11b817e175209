#pragma once

// The TouchSensor node: reports where the pointer touches the geometry of its group ("hitPoint",
// "hitNormal", "hitTexCoord" in the group's coordinates) and the time of a click ("touchTime").

#include <cstdint>

#include "nodes/pointingdevicesensor/GvGeometrySensor.h"

class GvTouchSensor : public GvGeometrySensor {
    RT_DECLARE_TYPE(GvTouchSensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 92;

    GvTouchSensor();

    // Hit details are worth computing only when something listens: a connection on "hitNormal",
    // "hitPoint", "hitTexCoord" or "isActive".
    bool needsHitInfo() const override;
};
