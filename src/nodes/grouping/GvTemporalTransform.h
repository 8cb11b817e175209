#pragma once

// The MPEG-4 TemporalTransform node: a Group that carries its timing fields only. Not made by the node
// factories; its type record creates it.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvTemporalTransform : public GvGroup {
    RT_DECLARE_TYPE(GvTemporalTransform);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 112;

    GvTemporalTransform();

    GvMFString url;
    GvSFTimeAbs startTime;
    GvSFTime optimalDuration;
    GvSFBool active;
    GvSFFloat speed;
    GvSFVec2f scalability;
    GvMFInt32 stretchMode;
    GvMFInt32 shrinkMode;
    GvSFTime maxDelay;
    GvSFTime actualDuration;
};
