#include "nodes/grouping/GroupingClasses.h"

#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvMatrixTransform.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/grouping/GvTransformLOD.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvGroup, kNode),
    RT_CLASS(GvMatrixTransform, kNode),
    RT_CLASS(GvSwitch, kNode),
    RT_CLASS(GvSwitchX3D, kNode),
    RT_CLASS(GvTransform, kNode),
    RT_CLASS(GvTransformLOD, kNode),
};

}  // namespace

RTClassTable groupingNodeClasses()
{
    return kClasses;
}
