#pragma once

// The PhysicsShape node: a Shape that also carries a collision geometry (never drawn, picked or bounded)
// and a mass for its share of its PhysicsTransform's body. In every traversal it is a Shape.

#include "nodes/shape/GvShape.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"

class GvPhysicsShape : public GvShape {
    RT_DECLARE_TYPE(GvPhysicsShape);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 330;

    GvPhysicsShape();

    GvSFFloat mass;
    GvSFString mode;
    GvSFNode collision_geometry;
};
