#pragma once

// The OrientationDamper node: turns its rotation "value_changed" smoothly towards "set_destination", as a
// quaternion along the shorter arc.

#include "base/Array.h"
#include "nodes/followers/GvTDamperNode.h"
#include "vrml/GvRotationFields.h"

class GvOrientationDamper : public GvTDamperNode<GvSFRotation, Quaternation, GvFieldTypeId::SFRotation> {
    RT_DECLARE_TYPE(GvOrientationDamper);
    GV_DECLARE_FIELD_TABLE();

    GvOrientationDamper();
};
