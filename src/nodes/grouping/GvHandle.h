#pragma once

// The handle nodes: Groups that also keep a reference to the object they manipulate. That reference is in
// no field table, so it is neither read, written nor routed; every walk treats a handle as a Group. Only
// their type records make them.

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNodeFields.h"

class GvHandle : public GvGroup {
    RT_DECLARE_TYPE(GvHandle);
    GV_DECLARE_FIELD_TABLE();

    GvHandle();

    // The object manipulated; released with the handle.
    GvSFNode target;
};
