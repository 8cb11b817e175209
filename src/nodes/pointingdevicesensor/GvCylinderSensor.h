#pragma once

// The CylinderSensor node: a drag over its group's geometry turns about the group's y axis, on the side of a
// cylinder through the press point or, when the pointer looks along the axis within "diskAngle", as a disk;
// "rotation" carries the angle from "offset", held within minAngle..maxAngle.

#include <cstdint>

#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"

class GvCylinderSensor : public GvGeometrySensor {
    RT_DECLARE_TYPE(GvCylinderSensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 29;
    static constexpr float kDefaultDiskAngle = 0.262f;

    GvCylinderSensor();

    // The angle clamped to minAngle..maxAngle when minAngle <= maxAngle, else as it is.
    float clampAngle(float angle) const;
    // Whether a pointer bearing (local direction, any length) at this angle or nearer to the axis, either
    // way along it, makes the drag a disk: "diskAngle" above the folded angle between bearing and axis.
    bool isDiskBearing(const Point3<float>& bearing) const;

    GvSFBool autoOffset;
    GvSFFloat diskAngle{kDefaultDiskAngle};
    GvSFFloat maxAngle{-1.0f};
    GvSFFloat minAngle;
    GvSFFloat offset;
    GvSFRotation rotation;
    GvSFVec3f trackPoint;
};
