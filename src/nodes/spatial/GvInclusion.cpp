/*
 * Decides on each render whether a zone is active, from the viewer's place in the proxy and the
 * portals in view, and sends events on the changes. Rendering the children comes last, and its
 * answer tells an enclosing walk whether to go on past the zone.
 */
#include "nodes/spatial/GvInclusion.h"

#include "nodes/spatial/GZoneTests.h"
#include "traversal/GGeometryTraversal.h"

RT_DEFINE_TYPE(GvInclusion, GvZoneNode)
GV_DEFINE_FIELD_TABLE(GvInclusion)

GvInclusion::GvInclusion()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"proxy", proxy, GvFieldEntry::kExposedField);
    table.addField(L"portals", portals, GvFieldEntry::kExposedField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    addChildrenEvents(table);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    table.addField(L"isInside", isInside, GvFieldEntry::kEventOut);
    table.addField(L"enterTime", enterTime, GvFieldEntry::kEventOut);
    table.addField(L"exitTime", exitTime, GvFieldEntry::kEventOut);
}

int32_t GvInclusion::doRender(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    // Disabled, or in a walk that has no view, the zone acts as a plain group and leaves its
    // events untouched.
    if (!enabled.getValue() || geometry == nullptr) {
        frameRendered = 1;
        return GvGroup::doRender(traversal);
    }
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    // Read before anything is sent, since both branches below compare the new state with it.
    const bool previous = isActive.getValue();
    const Point3<float> viewer = geometry->localEyePoint();
    const bool portalSeen = portals.getCount() > 0 && gvzone::anyPortalInView(portals, *geometry);
    const bool inside = proxyHolds(viewer, traversal, false);
    // The setter sends only a change.
    isInside.setValue(inside);
    if (!inside && !portalSeen) {
        if (previous) {
            // Sent once, on the render where the viewer is outside and the last portal leaves the
            // view.
            isActive.setValue(false);
            exitTime.setValue(gvzone::eventTime(*this, traversal));
        }
        return 0;
    }
    if (!previous) {
        // A zone woken by a portal alone turns active without the enter call, as the viewer is not
        // inside.
        if (inside)
            enter(gvzone::eventTime(*this, traversal));
        else
            isActive.setValue(true);
    }
    const int32_t result = renderZoneChildren(traversal);
    if (portalSeen)
        return result;
    // A negative answer from the children, such as the depth limit, is passed on as it is; any
    // other becomes the stop value, which ends a view-ordered BspTree walk and a CellGroup's
    // search for its starting cell.
    return result < 0 ? result : kStopWalk;
}
