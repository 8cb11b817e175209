#pragma once

// The visibility sensor: reports when a box of its local coordinates is inside the view. Like lights, it is
// listed first in node lists. The render traversal tests it; the browser ends it at the end of a frame that
// did not confirm it.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvVisibilitySensor : public GvSensor {
    RT_DECLARE_TYPE(GvVisibilitySensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 97;

    GvVisibilitySensor();

    // Render hook: 0 when the traversal does not test visibility or the sensor is disabled; -4 (culled) when
    // the box lies outside the view or beyond a positive "visibilityLimit"; otherwise the sensor is
    // confirmed (entering when not active) and 1.
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    // center +- size / 2; false for a negative size.
    bool getBBox(BBox& box) override;

    // Called while a frame reaches the sensor, held telling whether its box was in view: sets the per-frame
    // marks and, when held and not yet active, sends "isActive" TRUE and "enterTime" and hands the sensor to
    // its browser's active list. True when it became active in this call.
    bool markFrame(bool held);

    GvSFVec3f center;
    GvSFVec3f size;
    GvSFTime enterTime;
    GvSFTime exitTime;
    GvSFFloat visibilityLimit;
    // Per-frame marks: reached in this frame; condition held in this frame.
    uint8_t frameReached = 0;
    uint8_t frameHeld = 0;
};
