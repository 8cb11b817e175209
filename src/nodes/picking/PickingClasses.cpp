#include "nodes/picking/PickingClasses.h"

#include "nodes/picking/GvCollisionInfo.h"
#include "nodes/picking/GvRayHitInfo.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvCollisionInfo, kNode),
    RT_CLASS(GvRayHitInfo, kNode),
};

}  // namespace

RTClassTable pickingNodeClasses()
{
    return kClasses;
}
