#include "nodes/spatial/GBspBuildItem.h"

#include <algorithm>
#include <array>

#include "geometry/GDelaunayHull.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry3d/GvPolygon.h"
#include "nodes/grouping/GvAnchor.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GGvBBoxTraversal.h"
#include "vrml/GTraversal.h"

namespace {

// The node a geometry walk continues with: a Shape's geometry, an Anchor's only child; else none.
GvNode* walkStep(GvNode& node)
{
    if (auto* shape = rtCast<GvShape>(&node))
        return shape->geometry.getValue();
    if (auto* anchor = rtCast<GvAnchor>(&node); anchor != nullptr && anchor->children.getCount() == 1)
        return anchor->children.get1Value(0);
    return nullptr;
}

// The geometry node a walk from node ends at, or null. USE loops of Anchors end at the level limit or at
// a node met before.
GvGeometryNode* walkToGeometry(GvNode* node)
{
    std::array<GvNode*, 8> seen{};
    for (int32_t step = 0; node != nullptr && step < GTraversal::kDefaultMaxDepth; ++step) {
        if (auto* geometry = rtCast<GvGeometryNode>(node))
            return geometry;
        if (std::find(seen.begin(), seen.end(), node) != seen.end())
            return nullptr;
        seen[static_cast<size_t>(step) % seen.size()] = node;
        node = walkStep(*node);
    }
    return nullptr;
}

}  // namespace

GBspBuildItem::GBspBuildItem(GvNode& node, int32_t index, GvBrowserServices* browser) : index(index)
{
    if (GvGeometryNode* geometry = walkToGeometry(&node)) {
        if (auto* polygon = rtCast<GvPolygon>(geometry)) {
            planar = polygon->planeOf(plane.normal, plane.d);
        } else if (GShell* shell = geometry->getShell(); shell != nullptr && shell->getPlane(plane) == 1) {
            planar = true;
        }
        if (!planar)
            plane = Plane{{0.0f, 0.0f, 0.0f}, 0.0f};
    }
    if (!GGvBBoxTraversal::nodeBBox(node, browser, nullptr, nullptr, box))
        box.setEmpty();
}

GBspBuildItem::GBspBuildItem(const BBox& box, int32_t index) : box(box), index(index) {}

void GBspBuildItem::copyPoints(GvNode& node)
{
    if (pointsCopied)
        return;
    pointsCopied = true;
    if (GvGeometryNode* geometry = walkToGeometry(&node)) {
        if (GShell* shell = geometry->getShell())
            points.copyFrom(shell->getVertices());
    }
}

void GBspBuildItem::computeHull()
{
    if (hullComputed)
        return;
    hullComputed = true;
    if (points.getCount() > 0)
        hullValid = delaunayHull(points.getCount(), points.data(), hullTriangleCount, hull) >= 1;
}

int GBspBuildItem::classify(const Plane& splitter, GvNode* node) const
{
    const int side = boxPlaneSide(box, splitter);
    if (side != kSideCrossing)
        return side;
    if (pointsCopied || node == nullptr)
        return points.planeSide(splitter);
    if (GvGeometryNode* geometry = walkToGeometry(node)) {
        if (GShell* shell = geometry->getShell())
            return shell->getVertices().planeSide(splitter);
    }
    // The walk ends on a node without a shell: its box, which is the item's.
    return kSideCrossing;
}
