#pragma once

// Abstract base of every light node. Lights are listed first in node lists.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"

class GvLightNode : public GvChildNode {
    RT_DECLARE_TYPE(GvLightNode);
    GV_DECLARE_FIELD_TABLE();

protected:
    GvLightNode();
};
