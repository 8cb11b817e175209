#pragma once

// The tests zone nodes ask of their proxy volume and their portals: whether the viewer stands inside a
// proxy (shapes, groups and transforms of geometry), and whether any portal's box is in view.

#include "base/GPoint.h"

class GGeometryTraversal;
class GTraversal;
class GvMFNode;
class GvNode;

namespace gvzone {
// Whether point (in proxy's coordinates) lies inside proxy: no node counts as inside; geometry by its own
// test (exact for the primitives, else the box of its shell); a Group when any child holds it (a
// Transform with the point carried into its children's coordinates); a Shape by its geometry. A node that
// stands for nothing else (and a branch past the traversal's level limit, as a USE cycle) answers
// unresolved.
bool proxyContains(GvNode* proxy, const Point3<float>& point, GTraversal& traversal, bool unresolved);
// Whether any entry of portals (geometry, in Groups and Transforms) has its shell's box in view.
bool anyPortalInView(const GvMFNode& portals, GGeometryTraversal& traversal);
// The world time of a zone's events.
double eventTime(const GvNode& zone, const GTraversal& traversal);
}  // namespace gvzone
