#pragma once

// The base of the pointing-device sensors: a group hands each sensor among its children to the ray-select
// traversal, so that hits below the group reach it.

#include <cstdint>

#include "nodes/time/GvSensor.h"

class GTraversal;

class GvGeometrySensor : public GvSensor {
    RT_DECLARE_TYPE(GvGeometrySensor);
    GV_DECLARE_FIELD_TABLE();

    // Arms the sensor for the picks below group; the sensor classes push themselves. Nothing here: 0.
    virtual int32_t push(GTraversal& traversal, GvNode& group);

protected:
    GvGeometrySensor();
};
