#include "nodes/physics/PhysicsClasses.h"

#include "nodes/physics/GvPhysicsInfo.h"
#include "nodes/physics/GvPhysicsMaterial.h"
#include "nodes/physics/GvPhysicsShape.h"
#include "nodes/physics/GvPhysicsTransform.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS_AS(GvPhysicsInfo, kNode, RTClassStatus::kNotStepped),
    RT_CLASS_AS(GvPhysicsMaterial, kNode, RTClassStatus::kNotStepped),
    RT_CLASS_AS(GvPhysicsShape, kNode, RTClassStatus::kNotStepped),
    RT_CLASS_AS(GvPhysicsTransform, kNode, RTClassStatus::kNotStepped),
};

}  // namespace

RTClassTable physicsNodeClasses()
{
    return kClasses;
}
