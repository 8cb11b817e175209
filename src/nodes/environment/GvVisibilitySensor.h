#pragma once

// The visibility sensor; like lights, it is listed first in node lists. While a frame reaches it the sensor marks
// itself, and the browser ends it at the end of a frame that did not confirm it.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvTimeFields.h"

class GvVisibilitySensor : public GvSensor {
    RT_DECLARE_TYPE(GvVisibilitySensor);
    GV_DECLARE_FIELD_TABLE();

    GvVisibilitySensor();

    // Called while a frame reaches the sensor, held telling whether its box was drawn: sets the two per-frame
    // marks and, when held, makes the sensor active and hands it to its browser's active list. True when it
    // became active in this call.
    bool markFrame(bool held);

    GvSFTime exitTime;
    // Per-frame marks: reached in this frame; condition held in this frame.
    uint8_t frameReached = 0;
    uint8_t frameHeld = 0;
};
