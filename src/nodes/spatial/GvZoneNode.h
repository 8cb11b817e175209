#pragma once

// The base of Occlusion and Inclusion: a Group whose children are drawn by where the viewer stands
// relative to a proxy volume. It keeps the zone's outputs and the per-frame mark the browser's end-of-frame
// walk reads; while the zone is inactive picks pass it by.

#include <cstdint>

#include "base/GPoint.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvTimeFields.h"

class GvZoneNode : public GvGroup {
    RT_DECLARE_TYPE(GvZoneNode);

    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    // The browser's walk after each frame: a zone active, held by more than the list and not drawn in the
    // frame ends (exitTime, then isActive FALSE). Whether it stays in the list. Clears the frame mark.
    bool endFrame(double time);

    GvSFBool enabled;
    GvSFNode proxy;
    GvSFBool isActive;
    GvSFTime enterTime;
    GvSFTime exitTime;
    // Set by each render that draws the children; cleared by the browser's walk.
    uint8_t frameRendered = 0;

protected:
    GvZoneNode();

    // The proxy test, repeated only when the viewer moved (or the proxy changed) since the last render.
    bool proxyHolds(const Point3<float>& viewer, GTraversal& traversal, bool unresolved);
    // isActive TRUE, then enterTime, and the browser lists the zone.
    void enter(double time);
    // Every child in order one level deeper, lights scoped to the zone; the last answer.
    int32_t renderZoneChildren(GTraversal& traversal);

private:
    // Where the viewer stood, in the zone's coordinates, when the proxy was last tested.
    Point3<float> lastViewer_{-1e35f, 0.0f, 0.0f};
    bool proxyHeld_ = false;
    bool proxyTested_ = false;
};
