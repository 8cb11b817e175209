/*
 * Holds what zone nodes share: a cached proxy test, the entry into the active state and its end
 * after a frame without drawing. A render calls proxyHolds, then enter on a change, then
 * renderZoneChildren, which sets the mark that endFrame reads and clears.
 */
#include "nodes/spatial/GvZoneNode.h"

#include "nodes/spatial/GTraversalLevel.h"
#include "nodes/spatial/GZoneTests.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_ABSTRACT_TYPE(GvZoneNode, GvGroup)

GvZoneNode::GvZoneNode()
{
    enabled.setValue(true);
    enabled.setDefault(true);
}

int32_t GvZoneNode::fieldChanged(GvField* field)
{
    if (field == &proxy)
        proxyTested_ = false;
    return GvGroup::fieldChanged(field);
}

bool GvZoneNode::proxyHolds(const Point3<float>& viewer, GTraversal& traversal, bool unresolved)
{
    // A viewer who stands still gets the stored answer without another proxy test.
    if (!proxyTested_ || viewer.differs(lastViewer_)) {
        proxyHeld_ = gvzone::proxyContains(proxy.getValue(), viewer, traversal, unresolved);
        proxyTested_ = true;
    }
    lastViewer_ = viewer;
    return proxyHeld_;
}

void GvZoneNode::enter(double time)
{
    isActive.setValue(true);
    enterTime.setValue(time);
    if (GvBrowserServices* browser = getBrowser())
        browser->addActiveZone(this);
}

int32_t GvZoneNode::renderZoneChildren(GTraversal& traversal)
{
    GTraversalLevel level(traversal);
    const int32_t result = renderChildren(traversal);
    frameRendered = 1;
    return result;
}

bool GvZoneNode::endFrame(double time)
{
    bool keep = false;
    // The browser's list accounts for one reference, so a zone held by nothing else leaves it with
    // its outputs untouched. Otherwise a zone drawn in one frame is kept, and if the next frame
    // does not draw it, it ends there.
    if (refCount() > 1 && isActive.getValue()) {
        keep = frameRendered != 0;
        if (!keep) {
            exitTime.setValue(time);
            isActive.setValue(false);
        }
    }
    frameRendered = 0;
    return keep;
}

int32_t GvZoneNode::doRaySelect(GTraversal& traversal)
{
    return isActive.getValue() ? GvGroup::doRaySelect(traversal) : 0;
}
