#pragma once

// The ScalarDamper node: moves its scalar "value_changed" smoothly towards "set_destination".

#include "base/Array.h"
#include "nodes/followers/GvTDamperNode.h"
#include "vrml/GvNumericFields.h"

class GvScalarDamper : public GvTDamperNode<GvSFFloat, float, GvFieldTypeId::SFFloat> {
    RT_DECLARE_TYPE(GvScalarDamper);
    GV_DECLARE_FIELD_TABLE();

    GvScalarDamper();
};
