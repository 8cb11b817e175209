/*
 * Gathers the grouping node classes into one constant table and hands it out through a single
 * function, so that code registering node types needs none of the individual class headers. The
 * table is fixed at compile time and nothing here creates a node.
 */
#include "nodes/grouping/GroupingClasses.h"

#include "nodes/grouping/GvAnchor.h"
#include "nodes/grouping/GvAvatar.h"
#include "nodes/grouping/GvBillboard.h"
#include "nodes/grouping/GvBoxHandle.h"
#include "nodes/grouping/GvCollision.h"
#include "nodes/grouping/GvCollisionX3D.h"
#include "nodes/grouping/GvCullGroup.h"
#include "nodes/grouping/GvDrawGroup.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvGroupAntiAlias.h"
#include "nodes/grouping/GvGroupRenderToTexture.h"
#include "nodes/grouping/GvHandle.h"
#include "nodes/grouping/GvHUD.h"
#include "nodes/grouping/GvInline.h"
#include "nodes/grouping/GvLOD.h"
#include "nodes/grouping/GvLOD2.h"
#include "nodes/grouping/GvLODX3D.h"
#include "nodes/grouping/GvMatrixTransform.h"
#include "nodes/grouping/GvOccluderGroup.h"
#include "nodes/grouping/GvOrderedGroup.h"
#include "nodes/grouping/GvSelection.h"
#include "nodes/grouping/GvStaticGroup.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvSwitchX3D.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/grouping/GvTransformLOD.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// Each entry names its class to RT_CLASS, so the class header has to be included above. A further
// grouping node needs both its include and a line here, or it will be absent from the table. Every
// entry carries the same kNode flag.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvAnchor, kNode),
    RT_CLASS(GvBillboard, kNode),
    RT_CLASS(GvCollision, kNode),
    RT_CLASS(GvCollisionX3D, kNode),
    RT_CLASS(GvCullGroup, kNode),
    RT_CLASS(GvDrawGroup, kNode),
    RT_CLASS(GvGroup, kNode),
    RT_CLASS(GvHUD, kNode),
    RT_CLASS(GvInline, kNode),
    RT_CLASS(GvLOD, kNode),
    RT_CLASS(GvLOD2, kNode),
    RT_CLASS(GvLODX3D, kNode),
    RT_CLASS(GvMatrixTransform, kNode),
    RT_CLASS(GvOccluderGroup, kNode),
    RT_CLASS(GvOrderedGroup, kNode),
    RT_CLASS(GvSelection, kNode),
    RT_CLASS(GvStaticGroup, kNode),
    RT_CLASS(GvSwitch, kNode),
    RT_CLASS(GvSwitchX3D, kNode),
    RT_CLASS(GvTransform, kNode),
    RT_CLASS(GvTransformLOD, kNode),
    // Handles and the Avatar.
    RT_CLASS(GvAvatar, kNode),
    RT_CLASS(GvBoxHandle, kNode),
    RT_CLASS(GvHandle, kNode),
    RT_CLASS(GvGroupAntiAlias, kNode),
    RT_CLASS(GvGroupRenderToTexture, kNode),
};

}  // namespace

// The array has static storage, so the answer stays valid for the whole run even if it only refers
// to the entries.
RTClassTable groupingNodeClasses()
{
    return kClasses;
}
