#pragma once

// The base of the X3D viewport nodes: a Group.

#include "nodes/grouping/GvGroup.h"

class GvViewportNode : public GvGroup {
    RT_DECLARE_TYPE(GvViewportNode);
    GV_DECLARE_FIELD_TABLE();

protected:
    GvViewportNode();
};
