#pragma once

// The CoordinateDamper node: moves its list of points "value_changed" smoothly towards "set_destination".

#include "base/Array.h"
#include "nodes/followers/GvTDamperNode.h"
#include "vrml/GvVectorFields.h"

class GvCoordinateDamper : public GvTDamperNode<GvMFVec3f, PointArray, GvFieldTypeId::MFVec3f> {
    RT_DECLARE_TYPE(GvCoordinateDamper);
    GV_DECLARE_FIELD_TABLE();

    GvCoordinateDamper();
};
