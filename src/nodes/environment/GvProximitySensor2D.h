#pragma once

// The 2D proximity sensor: holds its fields and never sends an event.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvProximitySensor2D : public GvSensor {
    RT_DECLARE_TYPE(GvProximitySensor2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 74;

    GvProximitySensor2D();

    GvSFVec2f center;
    GvSFVec2f size;
    GvSFVec2f position;
    GvSFFloat orientation;
    GvSFTime enterTime;
    GvSFTime exitTime;
};
