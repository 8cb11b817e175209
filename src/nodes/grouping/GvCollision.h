#pragma once

// The VRML97 Collision node: a Group whose children take part in the viewer's collisions only while collide
// is TRUE, with proxy (when set) colliding in their place; collideTime announces each collision. Pointer
// picking treats it as a Group.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvTimeFields.h"

class GvCollision : public GvGroup {
    RT_DECLARE_TYPE(GvCollision);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 16;

    GvCollision();

    int32_t doRaySelect(GTraversal& traversal) override;
    // collideTime is set by the browser's collision handling.
    bool sendsOwnEvents() const override;

    GvSFBool collide;
    GvSFNode proxy;
    GvSFTime collideTime;
};

// The ray-select hook both Collision classes share: pointer and plain picks as a Group; collision picks
// skip a group that does not collide, and test proxy (when set) in place of the children.
int32_t gvCollisionPick(GvGroup& group, GTraversal& traversal, bool collides, GvSFNode& proxy);
// The pick of a group's proxy in place of its children: one level, the group on the path (so hits below
// the proxy reach the group's events), the group's sensors in pointer picking, then the proxy.
int32_t gvPickProxy(GvGroup& group, GTraversal& traversal, GvSFNode& proxy);
