/*
 * Answers zone questions by recursive descent through a node graph, with a depth parameter that
 * starts at 0 and is checked against the traversal's maxDepth. The containment walk carries the
 * point down, moving it into local coordinates at each transform, while the portal walk pushes
 * matrices on the traversal and tests boxes in the space of the current matrix element. Both stop
 * at the first child that answers true, and both build a geometry's shell on demand.
 */
#include "nodes/spatial/GZoneTests.h"

#include "base/BBox.h"
#include "base/Matrix.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/shape/GvShape.h"
#include "nodes/spatial/GTraversalLevel.h"
#include "traversal/GGeometryTraversal.h"
#include "vrml/GvBrowserServices.h"

namespace {

GShell* shellOf(GvGeometryNode& geometry, GTraversal& traversal)
{
    // The shell is built on the first question and reused afterwards. getShell is asked again
    // after the build because it may still give null, which shellBoxInView checks for.
    if (geometry.getShell() == nullptr)
        geometry.buildShell(traversal);
    return geometry.getShell();
}

bool contains(GvNode* node, const Point3<float>& point, GTraversal& traversal, bool unresolved, int32_t depth);

bool anyChildContains(const GvMFNode& children, const Point3<float>& point, GTraversal& traversal, bool unresolved,
                      int32_t depth)
{
    for (int32_t i = 0; i < children.getCount(); ++i) {
        // The null check matters: contains answers true for no node, so without it one empty entry
        // would make the whole group hold the point. A group with no children holds nothing.
        if (GvNode* child = children.get1Value(i); child != nullptr && contains(child, point, traversal, unresolved, depth))
            return true;
    }
    return false;
}

bool contains(GvNode* node, const Point3<float>& point, GTraversal& traversal, bool unresolved, int32_t depth)
{
    if (node == nullptr)
        return true;
    // A USE cycle ends here as a node that stands for nothing.
    if (depth >= traversal.maxDepth)
        return unresolved;
    if (auto* geometry = rtCast<GvGeometryNode>(node)) {
        // Called for its side effect: the shell has to exist before isOutside, since some geometry
        // is judged by its shell's box.
        shellOf(*geometry, traversal);
        return !geometry->isOutside(point);
    }
    // Has to come before the group case, which would test the children with the point not moved
    // into their coordinates.
    if (auto* transform = rtCast<GvTransform>(node)) {
        Point3<float> local = point;
        Matrix inverse;
        // With a translation of (10, 0, 0), the point (12, 0, 0) becomes (2, 0, 0) for the
        // children. If the matrix has no inverse, local keeps the untransformed point.
        if (inverse.setInverse(transform->getMatrix()))
            inverse.transformPoint(point, local);
        return anyChildContains(transform->children, local, traversal, unresolved, depth + 1);
    }
    if (auto* group = rtCast<GvGroup>(node))
        return anyChildContains(group->children, point, traversal, unresolved, depth + 1);
    if (auto* shape = rtCast<GvShape>(node))
        return contains(shape->geometry.getValue(), point, traversal, unresolved, depth + 1);
    GvNode* resolved = gvface::resolved(node);
    // A node that resolves to itself would otherwise recurse on itself until the depth limit.
    if (resolved == node || resolved == nullptr)
        return unresolved;
    return contains(resolved, point, traversal, unresolved, depth + 1);
}

bool portalInView(GvNode* node, GGeometryTraversal& traversal, int32_t depth);

bool anyInView(const GvMFNode& nodes, GGeometryTraversal& traversal, int32_t depth)
{
    for (int32_t i = 0; i < nodes.getCount(); ++i) {
        if (GvNode* node = nodes.get1Value(i); node != nullptr && portalInView(node, traversal, depth))
            return true;
    }
    return false;
}

bool shellBoxInView(GvGeometryNode& geometry, GGeometryTraversal& traversal)
{
    GShell* shell = shellOf(geometry, traversal);
    GMatrixStack* element = traversal.getMatrixElement();
    if (shell == nullptr || element == nullptr)
        return false;
    // With the negative-scale flag set, the box counts as in view without a test; so does a view
    // with fewer than four corner points below. Doubt is settled towards seeing the portal.
    if ((element->matrix.kind & Matrix::kNegativeScale) != 0)
        return true;
    if ((element->cacheBits & GMatrixStack::kLocalFrustumPointsValid) == 0)
        traversal.cacheLocalFrustumPoints(*element);
    const PointArray& corners = element->localFrustumPoints;
    if (corners.getCount() < 4)
        return true;
    const Point3<float> eye = traversal.localEyePoint();
    bool crossing = false;
    return !boxOutsidePyramid(shell->boundingBox(), eye, corners[0], corners[1], corners[2], corners[3], crossing);
}

bool portalInView(GvNode* node, GGeometryTraversal& traversal, int32_t depth)
{
    if (depth >= traversal.maxDepth)
        return false;
    if (auto* geometry = rtCast<GvGeometryNode>(node))
        return shellBoxInView(*geometry, traversal);
    if (auto* transform = rtCast<GvTransform>(node)) {
        // The level is opened before the push and lives until the children have been tested, so
        // their boxes are compared with the view in the transform's own space.
        GTraversalLevel level(traversal);
        traversal.pushMatrix(transform->getMatrix());
        return anyInView(transform->children, traversal, depth + 1);
    }
    if (auto* group = rtCast<GvGroup>(node))
        return anyInView(group->children, traversal, depth + 1);
    // Unlike contains, this walk has no case for a Shape; a node that resolves to nothing else is
    // not in view.
    GvNode* resolved = gvface::resolved(node);
    if (resolved == node || resolved == nullptr)
        return false;
    return portalInView(resolved, traversal, depth + 1);
}

}  // namespace

bool gvzone::proxyContains(GvNode* proxy, const Point3<float>& point, GTraversal& traversal, bool unresolved)
{
    return contains(proxy, point, traversal, unresolved, 0);
}

bool gvzone::anyPortalInView(const GvMFNode& portals, GGeometryTraversal& traversal)
{
    return anyInView(portals, traversal, 0);
}

double gvzone::eventTime(const GvNode& zone, const GTraversal& traversal)
{
    // The traversal's browser comes first and the zone's own is the fallback; with neither, the
    // time is 0.
    const GvBrowserServices* browser = traversal.browser != nullptr ? traversal.browser : zone.getBrowser();
    return browser != nullptr ? browser->getTime() : 0.0;
}
