#pragma once

// A handle shaped as a box; its table has no metadata entry.

#include "nodes/grouping/GvHandle.h"

class GvBoxHandle : public GvHandle {
    RT_DECLARE_TYPE(GvBoxHandle);
    GV_DECLARE_FIELD_TABLE();

    GvBoxHandle();
};
