#pragma once

// The base of the pointing-device sensors: a group hands each sensor among its children to the ray-select
// traversal, so that hits below the group reach it; picking sets the outputs here.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;

class GvGeometrySensor : public GvSensor {
    RT_DECLARE_TYPE(GvGeometrySensor);
    GV_DECLARE_FIELD_TABLE();

    // Arms the sensor for the picks below group: pushes the sensor kind's element holding this sensor at
    // the group's level, so that hits there name it. 0; 1 when the traversal has no sensor kind.
    virtual int32_t push(GTraversal& traversal, GvNode& group);

    GvSFString description;
    GvSFBool isOver;
    // Set by picking; the sensor classes that report them list them among their fields.
    GvSFVec3f hitPoint;
    GvSFVec3f hitNormal;
    GvSFVec2f hitTexCoord;
    GvSFTime touchTime;

protected:
    GvGeometrySensor();
};
