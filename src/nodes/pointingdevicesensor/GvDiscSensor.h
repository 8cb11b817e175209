#pragma once

// The DiscSensor node: a flat rotation sensor with its fields and codes. No pointer handler drives it, so it
// keeps its defaults and never becomes active.

#include <cstdint>

#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "vrml/GvNumericFields.h"

class GvDiscSensor : public GvGeometrySensor {
    RT_DECLARE_TYPE(GvDiscSensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 31;

    GvDiscSensor();

    GvSFBool autoOffset;
    GvSFFloat maxAngle{-1.0f};
    GvSFFloat minAngle;
    GvSFFloat offset;
    GvSFFloat rotation;
    GvSFVec2f trackPoint;
};
