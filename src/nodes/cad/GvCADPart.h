#pragma once

// The CADPart node: a named Transform.

#include "nodes/grouping/GvTransform.h"
#include "vrml/GvStringFields.h"

class alignas(16) GvCADPart : public GvTransform {
    RT_DECLARE_TYPE(GvCADPart);
    GV_DECLARE_FIELD_TABLE();

    GvCADPart();

    GvSFString name;
};
