/*
 * Numbers the cells around a centre for both building and drawing: the builders sort boxes with
 * boxCell, and renderCellTree finds the viewer's cell through the same pointCell. This shared
 * numbering lets a child's position stand for its cell. Children from position 8 or 4 on belong to
 * no single cell and are drawn before the cells.
 */
#include "nodes/spatial/GSpatialCells.h"

#include "nodes/grouping/GvGroup.h"
#include "nodes/spatial/GTraversalLevel.h"
#include "nodes/spatial/GvBspTree.h"
#include "traversal/GRenderTraversal.h"

// The comparison is strict, so a coordinate equal to the centre's leaves its bit 0. Around the
// origin, (-1, 2, -3) is octant 1 | 4 = 5 and quadrant 1 | 2 = 3.
int32_t pointCell(const Point3<float>& point, const Point3<float>& centre, int32_t dimension)
{
    if (dimension >= 3)
        return (centre.x > point.x ? 1 : 0) | (centre.y > point.y ? 2 : 0) | (centre.z > point.z ? 4 : 0);
    return (centre.x > point.x ? 1 : 0) | (centre.z > point.z ? 2 : 0);
}

// A box that ends exactly at the centre counts as straddling, while one that begins there does
// not.
int32_t boxCell(const BBox& box, const Point3<float>& centre, int32_t dimension)
{
    if (box.isEmpty())
        return -1;
    const int32_t low = pointCell(box.minimum, centre, dimension);
    return low == pointCell(box.maximum, centre, dimension) ? low : -1;
}

namespace {

// Octants from the viewer's own (k) to the opposite one (k ^ 7), neighbours by one axis first.
constexpr int32_t kOctantOrder[8] = {0, 1, 2, 4, 3, 5, 6, 7};
constexpr int32_t kQuadrantOrder[4] = {0, 1, 2, 3};

}  // namespace

int32_t renderCellTree(GvGroup& group, GTraversal& traversal, int32_t dimension)
{
    if (!GTraversalLevel::allowed(traversal))
        return GvGroup::kDepthLimit;
    const int32_t cellCount = dimension >= 3 ? 8 : 4;
    GvGroup::CullingScope culling(traversal);
    const bool declared = (group.groupFlags() & GvGroup::kHasDeclaredBox) != 0;
    if (declared && !group.isBBoxInFrustum(traversal, true))
        return GvGroup::kCulled;
    GTraversalLevel level(traversal);
    GvMFNode& children = group.children;
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    int32_t result = 0;
    // Without a view order the children are visited as stored, and kStopWalk from one of them does
    // not end this loop.
    if (geometry == nullptr || geometry->bspOrderMode == 0) {
        for (int32_t i = 0; i < children.getCount(); ++i) {
            if (GvNode* child = children.get1Value(i))
                result = child->traverse(traversal);
        }
        return result;
    }
    const Point3<float>& centre = group.bboxCenter.getValue();
    auto* render = rtCast<GRenderTraversal>(&traversal);
    // Without a declared box there is nothing to ask the query about.
    if (declared && render != nullptr && render->occlusionCulling &&
        render->isBoxOccluded(centre, group.bboxSize.getValue(), !render->viewCulling))
        return GvGroup::kCulled;
    for (int32_t i = cellCount; i < children.getCount(); ++i) {
        if (GvNode* child = children.get1Value(i)) {
            result = child->traverse(traversal);
            if (result == GvBspTree::kStopWalk)
                return result;
        }
    }
    // XOR turns the fixed order into one that starts at the viewer: octant 5 gives 5, 4, 7, 1, 6,
    // 0, 3, 2.
    const int32_t viewer = pointCell(geometry->localEyePoint(), centre, dimension);
    const int32_t* order = dimension >= 3 ? kOctantOrder : kQuadrantOrder;
    for (int32_t i = 0; i < cellCount; ++i) {
        if (GvNode* child = children.get1Value(viewer ^ order[i])) {
            result = child->traverse(traversal);
            if (result == GvBspTree::kStopWalk)
                return result;
        }
    }
    return result;
}
