#include "nodes/lighting/LightingClasses.h"

#include "nodes/lighting/GvClipPlane.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "nodes/lighting/GvFloorShadow.h"
#include "nodes/lighting/GvLightNode.h"
#include "nodes/lighting/GvPointLight.h"
#include "nodes/lighting/GvShadowGroup.h"
#include "nodes/lighting/GvSpotLight.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS_AS(GvClipPlane, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvDirectionalLight, kNode),
    RT_CLASS(GvLightNode, kNode),
    RT_CLASS(GvPointLight, kNode),
    RT_CLASS(GvSpotLight, kNode),
    RT_CLASS(GvShadowGroup, kNode),
    RT_CLASS(GvFloorShadow, kNode),
};

}  // namespace

RTClassTable lightingNodeClasses()
{
    return kClasses;
}
