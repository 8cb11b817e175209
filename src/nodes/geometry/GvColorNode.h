#pragma once

// The base of the colour nodes (Color, ColorRGBA).

#include "nodes/geometry/GvGeometricPropertyNode.h"

class GvColorNode : public GvGeometricPropertyNode {
    RT_DECLARE_TYPE(GvColorNode);
    GV_DECLARE_FIELD_TABLE();

    GvColorNode();
};
