#pragma once

// The X3D Collision node: as the VRML97 one with enabled for collide, an exposed proxy and isActive, which
// the browser sets TRUE on a collision.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvTimeFields.h"

class GvCollisionX3D : public GvGroup {
    RT_DECLARE_TYPE(GvCollisionX3D);
    GV_DECLARE_FIELD_TABLE();

    GvCollisionX3D();

    int32_t doRaySelect(GTraversal& traversal) override;
    bool sendsOwnEvents() const override;

    GvSFBool enabled;
    GvSFNode proxy;
    GvSFTime collideTime;
    GvSFBool isActive;
};
