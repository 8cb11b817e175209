#pragma once

// The proximity sensor; like lights, it is listed first in node lists.

#include "nodes/time/GvSensor.h"
#include "vrml/GvNodeFields.h"

class GvProximitySensor : public GvSensor {
    RT_DECLARE_TYPE(GvProximitySensor);
    GV_DECLARE_FIELD_TABLE();

    GvProximitySensor();
};
