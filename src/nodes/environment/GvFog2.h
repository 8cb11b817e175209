#pragma once

// Fog2: a Fog that begins at a distance and may measure it radially. Its density is kept and routed but
// not used: the render state receives the reciprocal of the range.

#include "nodes/environment/GvFog.h"
#include "vrml/GvBoolEnumFields.h"

class GvFog2 : public GvFog {
    RT_DECLARE_TYPE(GvFog2);
    GV_DECLARE_FIELD_TABLE();

    GvFog2();

    GvSFFloat visibilityStart;
    GvSFFloat density;
    GvSFBool radial;

protected:
    float fogStart() const override { return visibilityStart.getValue(); }
    bool fogRadial() const override { return radial.getValue() != 0; }
};
