#include "nodes/physics/PhysicsClasses.h"

#include "nodes/physics/GvPhysicsInfo.h"
#include "nodes/physics/GvPhysicsMaterial.h"
#include "nodes/physics/GvPhysicsShape.h"
#include "nodes/physics/GvPhysicsTransform.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvPhysicsInfo, kNode),
    RT_CLASS(GvPhysicsMaterial, kNode),
    RT_CLASS(GvPhysicsShape, kNode),
    RT_CLASS(GvPhysicsTransform, kNode),
};

}  // namespace

RTClassTable physicsNodeClasses()
{
    return kClasses;
}
