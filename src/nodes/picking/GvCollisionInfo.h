#pragma once

// A collision query as a node: a move from position along motion is tested against the world of the node's
// browser; the answer says whether and where the move first meets geometry and how far it is free.

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class GvCollisionInfo : public GvNode {
    RT_DECLARE_TYPE(GvCollisionInfo);
    GV_DECLARE_FIELD_TABLE();

    GvCollisionInfo();

    // Tests the move from position by motion, keeping distance from geometry, below root (the world when
    // null). True when the query could run; the answer fields hold the result.
    bool compute(const Point3<float>& position, const Point3<float>& motion, float distance, GvNode* root);

    GvSFBool isColliding;
    GvSFVec3f collisionPoint;
    GvSFVec3f collisionNormal;
    // The part of the motion that is free, as a length.
    GvSFFloat freeDistance;
    GvMFNode collisionPath;
};
