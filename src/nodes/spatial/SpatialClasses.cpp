/*
 * Lists the spatial node classes in one constant table and hands it out through a single function,
 * so that node factories learn of them without including each class header.
 */
#include "nodes/spatial/SpatialClasses.h"

#include "nodes/spatial/GvBspGroup.h"
#include "nodes/spatial/GvBspTree.h"
#include "nodes/spatial/GvOctTree.h"
#include "nodes/spatial/GvQuadTree.h"
#include "nodes/spatial/GvTreeGroup.h"
#include "nodes/spatial/GvCell.h"
#include "nodes/spatial/GvCellGroup.h"
#include "nodes/spatial/GvInclusion.h"
#include "nodes/spatial/GvMetaverse.h"
#include "nodes/spatial/GvOcclusion.h"
#include "nodes/spatial/GvPortal.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// A class without a row here is not handed out by spatialNodeClasses(); a new one needs its header
// above as well.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvBspGroup, kNode),
    RT_CLASS(GvBspTree, kNode),
    RT_CLASS(GvOctTree, kNode),
    RT_CLASS(GvQuadTree, kNode),
    RT_CLASS(GvTreeGroup, kNode),
    RT_CLASS(GvOcclusion, kNode),
    RT_CLASS(GvInclusion, kNode),
    RT_CLASS(GvCellGroup, kNode),
    RT_CLASS(GvCell, kNode),
    RT_CLASS(GvPortal, kNode),
    RT_CLASS(GvMetaverse, kNode),
};

}  // namespace

RTClassTable spatialNodeClasses()
{
    return kClasses;
}
