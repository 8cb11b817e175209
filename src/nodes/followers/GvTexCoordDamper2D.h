#pragma once

// The TexCoordDamper2D node: moves its list of texture coordinates "value_changed" smoothly towards "set_destination".

#include "base/Array.h"
#include "nodes/followers/GvTDamperNode.h"
#include "vrml/GvVectorFields.h"

class GvTexCoordDamper2D : public GvTDamperNode<GvMFVec2f, Point2Array, GvFieldTypeId::MFVec2f> {
    RT_DECLARE_TYPE(GvTexCoordDamper2D);
    GV_DECLARE_FIELD_TABLE();

    GvTexCoordDamper2D();
};
