#pragma once

// The visibility sensor; like lights, it is listed first in node lists.

#include "nodes/time/GvSensor.h"
#include "vrml/GvNodeFields.h"

class GvVisibilitySensor : public GvSensor {
    RT_DECLARE_TYPE(GvVisibilitySensor);
    GV_DECLARE_FIELD_TABLE();

    GvVisibilitySensor();
};
