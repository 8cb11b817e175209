#pragma once

// The RayHitSensor node: casts its own ray (from "ray"[0] through "ray"[1]) into its children whenever the
// ray or "enabled" changes, and reports the nearest hit. A miss sends nothing.

#include <cstdint>

#include "nodes/time/GvSensor.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvRayHitSensor : public GvSensor {
    RT_DECLARE_TYPE(GvRayHitSensor);
    GV_DECLARE_FIELD_TABLE();

    GvRayHitSensor();

    int32_t fieldChanged(GvField* field) override;
    // Disabled: ends the activity. A ray of fewer than two points does nothing; otherwise the nearest hit
    // among the children sends the hit outputs, "isActive" TRUE and "touchTime".
    void castRay();

    GvMFVec3f ray;
    GvMFNode children;
    GvSFVec3f hitNormal;
    GvSFVec3f hitPoint;
    GvSFColor hitColor;
    GvSFVec2f hitTexCoord;
    GvMFVec3f hitMultiTexCoord;
    GvSFTime touchTime;
};
