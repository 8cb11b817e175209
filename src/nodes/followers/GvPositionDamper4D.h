#pragma once

// The PositionDamper4D node: moves its 4D vector "value_changed" smoothly towards "set_destination".

#include "base/Array.h"
#include "nodes/followers/GvTDamperNode.h"
#include "vrml/GvVectorFields.h"

class GvPositionDamper4D : public GvTDamperNode<GvSFVec4f, Point4<float>, GvFieldTypeId::SFVec4f> {
    RT_DECLARE_TYPE(GvPositionDamper4D);
    GV_DECLARE_FIELD_TABLE();

    GvPositionDamper4D();
};
