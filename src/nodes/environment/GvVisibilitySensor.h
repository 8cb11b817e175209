#pragma once

// The visibility sensor; like lights, it is listed first in node lists.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvVisibilitySensor : public GvChildNode {
    RT_DECLARE_TYPE(GvVisibilitySensor);
    GV_DECLARE_FIELD_TABLE();

    GvVisibilitySensor();
};
