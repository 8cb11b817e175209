#pragma once

// The Assembly node: a Part under another name, its appearance listed before its transparency.

#include "nodes/cad/GvPart.h"

class GvAssembly : public GvPart {
    RT_DECLARE_TYPE(GvAssembly);
    GV_DECLARE_FIELD_TABLE();

    GvAssembly();
};
