#include "nodes/environment/EnvironmentClasses.h"

#include "nodes/environment/GvBackground.h"
#include "nodes/environment/GvBackground2D.h"
#include "nodes/environment/GvBackgroundNode.h"
#include "nodes/environment/GvFog.h"
#include "nodes/environment/GvFog2.h"
#include "nodes/environment/GvProximitySensor.h"
#include "nodes/environment/GvProximitySensor2D.h"
#include "nodes/environment/GvVisibilitySensor.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvBackground, kNode),
    RT_CLASS(GvBackground2D, kNode),
    RT_CLASS(GvBackgroundNode, kNode),
    RT_CLASS(GvFog, kNode),
    RT_CLASS(GvFog2, kNode),
    RT_CLASS(GvProximitySensor, kNode),
    RT_CLASS_AS(GvProximitySensor2D, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvVisibilitySensor, kNode),
};

}  // namespace

RTClassTable environmentNodeClasses()
{
    return kClasses;
}
