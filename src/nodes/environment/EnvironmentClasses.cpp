#include "nodes/environment/EnvironmentClasses.h"

#include "nodes/environment/GvProximitySensor.h"
#include "nodes/environment/GvVisibilitySensor.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvProximitySensor, kNode),
    RT_CLASS(GvVisibilitySensor, kNode),
};

}  // namespace

RTClassTable environmentNodeClasses()
{
    return kClasses;
}
