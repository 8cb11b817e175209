#pragma once

// The PositionDamper2D node: moves its 2D position "value_changed" smoothly towards "set_destination".

#include "base/Array.h"
#include "nodes/followers/GvTDamperNode.h"
#include "vrml/GvVectorFields.h"

class GvPositionDamper2D : public GvTDamperNode<GvSFVec2f, Point2d<float>, GvFieldTypeId::SFVec2f> {
    RT_DECLARE_TYPE(GvPositionDamper2D);
    GV_DECLARE_FIELD_TABLE();

    GvPositionDamper2D();
};
