#pragma once

// The Color node: RGB colours that face, line, point and grid geometry binds per vertex or per face.

#include "nodes/geometry/GvColorNode.h"
#include "vrml/GvVectorFields.h"

class GvColor : public GvColorNode {
    RT_DECLARE_TYPE(GvColor);
    GV_DECLARE_FIELD_TABLE();

    GvColor();

    GvMFColor color;
};
