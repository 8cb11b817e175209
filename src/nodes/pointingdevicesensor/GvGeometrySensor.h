#pragma once

// The base of the pointing-device sensors. A sensor senses the geometry of the group that holds it: during
// a pointer pick the group hands it the traversal, and an enabled sensor pushes itself with the group onto
// the sensor stack, so that hits below the group name it. The pointer handlers write the outputs.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "vrml/GvPointingSensorControl.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GTraversal;

class GvGeometrySensor : public GvSensor, public GvPointingSensorControl {
    RT_DECLARE_TYPE(GvGeometrySensor);
    GV_DECLARE_FIELD_TABLE();

    // Default hook: 1 when enabled, else 0. Pointing sensors are not registered with the browser.
    int32_t doGeneric(GTraversal& traversal) override;
    // Render hook: nothing. 0.
    int32_t doRender(GTraversal& traversal) override;

    // Whether a hit on this sensor's geometry needs its full details (normal, texture coordinate).
    virtual bool needsHitInfo() const;

    // Disabled: 0, nothing pushed. Otherwise a sensor element holding this sensor and group goes onto the
    // traversal's sensor stack when it has one; 1 either way.
    int32_t pushSensor(GTraversal& traversal, GvNode& group) override;

    GvSFString description;
    GvSFBool isOver;
    // Outputs of the touch kinds, kept here so that the pick and the handlers write them for every such
    // kind; only the classes that report them list them among their fields.
    GvSFVec3f hitPoint;
    GvSFVec3f hitNormal;
    GvSFVec2f hitTexCoord;
    GvSFTime touchTime;

protected:
    // The angle fields of the cylinder and disc sensors: their field-table category and range.
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr int32_t kAngleCategory = 6;

    GvGeometrySensor();
};
