#pragma once

// The PlaneSensor node: a drag over its group's geometry moves a point in the group's z = 0 plane through
// the press point; "translation" is the drag (turned by "axisRotation") added to "offset" and held within
// minPosition..maxPosition per axis.

#include <cstdint>

#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "vrml/GvRotationFields.h"

class GvPlaneSensor : public GvGeometrySensor {
    RT_DECLARE_TYPE(GvPlaneSensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 67;

    GvPlaneSensor();

    // x clamped to minPosition.x..maxPosition.x and y to minPosition.y..maxPosition.y, each only when its
    // maximum is not below its minimum; z is never clamped.
    Point3<float> clampTranslation(const Point3<float>& translation) const;

    GvSFBool autoOffset;
    GvSFVec2f maxPosition;
    GvSFVec2f minPosition;
    GvSFVec3f offset;
    GvSFVec3f trackPoint;
    GvSFVec3f translation;
    // Turns the drag in the plane before it is added to "offset".
    GvSFRotation axisRotation;
};
