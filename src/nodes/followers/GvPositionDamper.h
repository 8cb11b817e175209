#pragma once

// The PositionDamper node: moves its 3D position "value_changed" smoothly towards "set_destination".

#include "base/Array.h"
#include "nodes/followers/GvTDamperNode.h"
#include "vrml/GvVectorFields.h"

class GvPositionDamper : public GvTDamperNode<GvSFVec3f, Point3<float>, GvFieldTypeId::SFVec3f> {
    RT_DECLARE_TYPE(GvPositionDamper);
    GV_DECLARE_FIELD_TABLE();

    GvPositionDamper();
};
