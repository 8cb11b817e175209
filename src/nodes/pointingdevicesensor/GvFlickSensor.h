#pragma once

// The FlickSensor node: the pointer handler reports a flick over its group's geometry by direction; the
// sensor names the direction in "flick" and sends that direction's time output.

#include <cstdint>

#include "nodes/pointingdevicesensor/GvGeometrySensor.h"

class GvFlickSensor : public GvGeometrySensor {
    RT_DECLARE_TYPE(GvFlickSensor);
    GV_DECLARE_FIELD_TABLE();

    // Direction numbers the handler reports: 0 unknown, then Left, Right, Up, Down, UpLeft, UpRight,
    // DownLeft, DownRight.
    static constexpr int32_t kDirectionCount = 9;

    GvFlickSensor();

    // "flick" = the direction's name, then its time output (none for 0) = time. Numbers outside the table
    // count as 0.
    void sendFlick(int32_t direction, double time);

    GvSFString flick;
    GvSFVec3f direction;
    GvSFTime flickLeftTime;
    GvSFTime flickRightTime;
    GvSFTime flickUpTime;
    GvSFTime flickDownTime;
    GvSFTime flickLeftUpTime;
    GvSFTime flickLeftDownTime;
    GvSFTime flickRightUpTime;
    GvSFTime flickRightDownTime;
    GvSFBool returnValue;
};
