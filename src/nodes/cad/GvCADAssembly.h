#pragma once

// The CADAssembly node: a named Group.

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvStringFields.h"

class GvCADAssembly : public GvGroup {
    RT_DECLARE_TYPE(GvCADAssembly);
    GV_DECLARE_FIELD_TABLE();

    GvCADAssembly();

    GvSFString name;
};
