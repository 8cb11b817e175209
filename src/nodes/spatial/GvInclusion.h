#pragma once

// The Inclusion node: draws its children while the viewer stands inside its proxy volume or one of its
// portals is in view. Inside with no portal in view it ends the walk of what follows it (answer -10), so
// that an enclosing BSP or tree group draws nothing outside the zone. Without a proxy the viewer is
// inside.

#include <cstdint>

#include "nodes/spatial/GvZoneNode.h"

class GvInclusion : public GvZoneNode {
    RT_DECLARE_TYPE(GvInclusion);
    GV_DECLARE_FIELD_TABLE();

    // The answer that ends the walk after the zone.
    static constexpr int32_t kStopWalk = -10;

    GvInclusion();

    int32_t doRender(GTraversal& traversal) override;

    GvMFNode portals;
    GvSFBool isInside;
};
