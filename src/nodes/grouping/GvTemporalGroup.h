#pragma once

// The MPEG-4 TemporalGroup node: a Group that carries its scheduling fields only. Not made by the node
// factories; its type record creates it.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvTemporalGroup : public GvGroup {
    RT_DECLARE_TYPE(GvTemporalGroup);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 113;

    GvTemporalGroup();

    GvMFFloat priority;
    GvSFBool costart;
    GvSFBool coend;
    GvSFBool meet;
    GvSFBool isActive;
    GvSFInt32 activeChild;
};
