#pragma once

// The SphereSensor node: a drag over its group's geometry rolls a ball about the group's origin through the
// press point; "rotation" is the rolled rotation applied after "offset".

#include <cstdint>

#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "vrml/GvRotationFields.h"

class GvSphereSensor : public GvGeometrySensor {
    RT_DECLARE_TYPE(GvSphereSensor);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 84;

    GvSphereSensor();

    GvSFBool autoOffset;
    GvSFRotation offset;
    GvSFRotation rotation;
    GvSFVec3f trackPoint;
};
