#pragma once

// The PlaneSensor2D node: the plane sensor of 2D scenes. A drag moves a point in the group's z = 0 plane
// through the press point; "translation" is the drag added to "offset", x and y each held within
// minPosition..maxPosition when the minimum is not above the maximum.

#include <cstdint>

#include "nodes/pointingdevicesensor/GvGeometrySensor.h"

class GvPlaneSensor2D : public GvGeometrySensor {
    RT_DECLARE_TYPE(GvPlaneSensor2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 68;

    GvPlaneSensor2D();

    GvSFBool autoOffset;
    GvSFVec2f maxPosition;
    GvSFVec2f minPosition;
    GvSFVec2f offset;
    GvSFVec2f trackPoint;
    GvSFVec2f translation;
};
