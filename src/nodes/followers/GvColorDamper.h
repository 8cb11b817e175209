#pragma once

// The ColorDamper node: moves its colour "value_changed" smoothly towards "set_destination".

#include "base/Array.h"
#include "nodes/followers/GvTDamperNode.h"
#include "vrml/GvVectorFields.h"

class GvColorDamper : public GvTDamperNode<GvSFColor, Point3<float>, GvFieldTypeId::SFColor> {
    RT_DECLARE_TYPE(GvColorDamper);
    GV_DECLARE_FIELD_TABLE();

    GvColorDamper();
};
