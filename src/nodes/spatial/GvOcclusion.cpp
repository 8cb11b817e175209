/*
 * Picks between ending the zone and drawing its children from two tests, the viewer against the
 * proxy and then the declared box against the view. isActive carries the outcome from one render
 * to the next, so the enter and exit events are set only when it changes. The proxy test, the
 * entry and the drawing of children come from GvZoneNode.
 */
#include "nodes/spatial/GvOcclusion.h"

#include "nodes/spatial/GZoneTests.h"
#include "traversal/GGeometryTraversal.h"

RT_DEFINE_TYPE(GvOcclusion, GvZoneNode)
GV_DEFINE_FIELD_TABLE(GvOcclusion)

GvOcclusion::GvOcclusion()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"proxy", proxy, GvFieldEntry::kExposedField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    addChildrenEvents(table);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    table.addField(L"enterTime", enterTime, GvFieldEntry::kEventOut);
    table.addField(L"exitTime", exitTime, GvFieldEntry::kEventOut);
}

int32_t GvOcclusion::doRender(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (!enabled.getValue() || geometry == nullptr) {
        // Drawn as a plain group, the zone still sets its mark, so endFrame does not end one that
        // is already active.
        frameRendered = 1;
        return GvGroup::doRender(traversal);
    }
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    const bool declaredBox = (groupFlags() & kHasDeclaredBox) != 0;
    const bool previous = isActive.getValue();
    // A proxy that stands for nothing is no volume to be outside of.
    bool outside = !proxyHolds(geometry->localEyePoint(), traversal, true);
    CullingScope culling(traversal);
    // A culled box counts as not being outside, so an active zone that drops out of view also goes
    // inactive and sets exitTime.
    if (outside && declaredBox && declaredBoxCulled(*this, traversal))
        outside = false;
    if (!outside) {
        if (previous) {
            isActive.setValue(false);
            exitTime.setValue(gvzone::eventTime(*this, traversal));
        }
        return 0;
    }
    if (!previous)
        enter(gvzone::eventTime(*this, traversal));
    return renderZoneChildren(traversal);
}
