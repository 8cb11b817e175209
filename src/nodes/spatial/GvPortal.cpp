/*
 * Carries a cell walk through a doorway into the next cell. doRender turns away portals that are
 * disabled, lead to no Cell or face the wrong way, clips the polygon to the current view planes
 * and builds a narrower set from what is left. That set replaces the one in the shared GCellWalk
 * while the target is traversed, so portals further on clip against it in turn. The polygon's
 * plane is cached until coord or ccw changes.
 */
#include "nodes/spatial/GvPortal.h"

#include <numeric>
#include <vector>

#include "geometry/GVertexTuples.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/spatial/GPolygonClip.h"
#include "nodes/spatial/GvCell.h"
#include "traversal/GCellWalk.h"
#include "traversal/GGeometryTraversal.h"

RT_DEFINE_TYPE(GvPortal, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvPortal)

GvPortal::GvPortal()
{
    enabled.setValue(true);
    enabled.setDefault(true);
    ccw.setValue(true);
    ccw.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"ccw", ccw, GvFieldEntry::kExposedField);
    table.addField(L"coord", coord, GvFieldEntry::kExposedField);
    table.addField(L"cell", cell, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

int32_t GvPortal::fieldChanged(GvField* field)
{
    if (field == &coord || field == &ccw)
        planeValid_ = false;
    return GvNodeMetadata::fieldChanged(field);
}

const Plane& GvPortal::portalPlane()
{
    if (planeValid_)
        return plane_;
    planeValid_ = true;
    auto* points = rtCast<GvCoordinate>(coord.getValue());
    const int32_t n = points != nullptr ? points->point.getCount() : 0;
    // Fewer than three points span no plane, so a fixed one through the origin facing +z stands
    // in.
    if (n < 3) {
        plane_ = Plane{{0.0f, 0.0f, 1.0f}, 0.0f};
        return plane_;
    }
    std::vector<Point3<float>> corners(static_cast<size_t>(n));
    Point3<float> centroid{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < n; ++i) {
        corners[i] = points->point.itemOrZero(i);
        centroid = centroid + corners[i];
    }
    centroid = centroid * (1.0f / static_cast<float>(n));
    std::vector<int32_t> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    Point3<float> normal{};
    computeNewellNormal(n, order.data(), corners.data(), normal);
    if (!ccw.getValue())
        normal = -normal;
    // The offset puts the centroid on the plane: with normal (0, 0, 1) and a centroid at z = 2 it
    // is -2. A viewer at the origin is then at distance -2 and may pass, while one at z = 5 is at
    // 3 and is turned away by doRender.
    plane_ = Plane{normal, -normal.dot(centroid)};
    return plane_;
}

int32_t GvPortal::doRender(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    GCellWalk* walk = geometry != nullptr ? geometry->cellWalk : nullptr;
    if (walk == nullptr || walk->pass != GCellWalk::kPortalWalk)
        return 0;
    if (visiting_) {
        visiting_ = false;
        return GvCell::kStopWalk;
    }
    visiting_ = true;
    // A cell field that holds anything but a Cell leads nowhere.
    auto* target = rtCast<GvCell>(gvface::resolved(cell.getValue()));
    if (!enabled.getValue() || target == nullptr)
        return 0;
    if (walk->portalsEntered >= kMaxPortalsPerRender)
        return 0;
    // Counted before the facing and clipping tests, so portals that those reject use up the limit
    // too.
    ++walk->portalsEntered;

    auto* points = rtCast<GvCoordinate>(coord.getValue());
    // Without a polygon there is nothing to narrow the view with; the target is walked with the
    // current planes, unless it has been reached already.
    if (points == nullptr || points->point.getCount() == 0)
        return target->isReached() ? 0 : target->traverse(traversal);
    if (portalPlane().distance(walk->viewer) >= 0.0f)
        return 0;

    // Every plane of the current set but the far one.
    std::vector<Plane> clipPlanes;
    clipPlanes.reserve(walk->planes.size());
    for (size_t i = 0; i < walk->planes.size(); ++i) {
        // With depth planes the set ends in far, near, so of six planes index 4 is left out and
        // the near plane at 5 stays.
        if (!(walk->depthPlanes && i + 2 == walk->planes.size()))
            clipPlanes.push_back(walk->planes[i]);
    }
    const int32_t n = points->point.getCount();
    std::vector<Point3<float>> polygon(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        polygon[i] = points->point.itemOrZero(i);
    std::vector<Point3<float>> seen;
    if (!gvclip::clipByPlanes(clipPlanes, polygon, seen))
        return 0;

    // The pyramid from the viewer through the visible polygon, then the far and near planes.
    std::vector<Plane> through;
    through.reserve(seen.size() + 2);
    const Point3<float>& eye = walk->viewer;
    Plane side{};
    // This side closes the polygon from its last corner to its first; the loop adds the others in
    // the same winding, so all of them face the same way. Four visible corners give four sides, or
    // six planes with far and near.
    through.push_back(side.setFromPoints(eye, seen.front(), seen.back()));
    for (size_t i = 1; i < seen.size(); ++i)
        through.push_back(side.setFromPoints(eye, seen[i], seen[i - 1]));
    if (walk->depthPlanes) {
        through.push_back(walk->farPlane);
        through.push_back(walk->nearPlane);
    }
    walk->planes.swap(through);
    geometry->viewCulling = true;
    target->traverse(traversal);
    // After the first swap, through holds the caller's planes; swapping again restores them for
    // the cell's remaining portals.
    walk->planes.swap(through);
    return 1;
}
