/*
 * Lists the run-time classes of the damper nodes and of their two base classes in one constant
 * table, which followersNodeClasses() hands out for the node factories. A node class added to this
 * component needs an include and an entry here.
 */
#include "nodes/followers/FollowersClasses.h"

#include "nodes/followers/GvColorDamper.h"
#include "nodes/followers/GvCoordinateDamper.h"
#include "nodes/followers/GvOrientationDamper.h"
#include "nodes/followers/GvPositionDamper.h"
#include "nodes/followers/GvPositionDamper2D.h"
#include "nodes/followers/GvPositionDamper4D.h"
#include "nodes/followers/GvScalarDamper.h"
#include "nodes/followers/GvTexCoordDamper2D.h"
#include "nodes/followers/GvX3DDamperNode.h"
#include "nodes/followers/GvX3DFollowerNode.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvColorDamper, kNode),
    RT_CLASS(GvCoordinateDamper, kNode),
    RT_CLASS(GvOrientationDamper, kNode),
    RT_CLASS(GvPositionDamper, kNode),
    RT_CLASS(GvPositionDamper2D, kNode),
    RT_CLASS(GvPositionDamper4D, kNode),
    RT_CLASS(GvScalarDamper, kNode),
    RT_CLASS(GvTexCoordDamper2D, kNode),
    RT_CLASS(GvX3DDamperNode, kNode),
    RT_CLASS(GvX3DFollowerNode, kNode),
};

}  // namespace

RTClassTable followersNodeClasses()
{
    // The array has static storage, so it outlives every caller.
    return kClasses;
}
