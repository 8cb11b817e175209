#include "nodes/navigation/NavigationClasses.h"

#include "nodes/navigation/GvBindableNode.h"
#include "nodes/navigation/GvBrowserControl.h"
#include "nodes/navigation/GvCamera.h"
#include "nodes/navigation/GvCursor.h"
#include "nodes/navigation/GvGeoNavigator.h"
#include "nodes/navigation/GvNavigationInfo.h"
#include "nodes/navigation/GvNavigator.h"
#include "nodes/navigation/GvViewVolume.h"
#include "nodes/navigation/GvViewpoint.h"
#include "nodes/navigation/GvViewpointGroup.h"
#include "nodes/navigation/GvViewpointNode.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvBindableNode, kNode),
    RT_CLASS_AS(GvBrowserControl, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvCamera, kNode),
    RT_CLASS(GvCursor, kNode),
    RT_CLASS(GvGeoNavigator, kNode),
    RT_CLASS(GvNavigationInfo, kNode),
    RT_CLASS(GvNavigator, kNode),
    RT_CLASS(GvViewVolume, kNode),
    RT_CLASS(GvViewpoint, kNode),
    RT_CLASS(GvViewpointGroup, kNode),
    RT_CLASS(GvViewpointNode, kNode),
};

}  // namespace

RTClassTable navigationNodeClasses()
{
    return kClasses;
}
