#pragma once

// What a CellGroup's render hands its cells and portals: the pass, the plane set the walk has narrowed the
// view to, and the bounds of the portal walk. The cell group owns it for the length of its render.

#include <cstdint>
#include <vector>

#include "base/BBox.h"

class GvMFNode;

struct GCellWalk {
    static constexpr int32_t kPortalWalk = 1;
    static constexpr int32_t kDrawing = 2;

    int32_t pass = 0;
    // The cells reached, in the order the walk reached them.
    GvMFNode* reached = nullptr;  // not owned
    // In the cell group's coordinates.
    Point3<float> viewer{0.0f, 0.0f, 0.0f};
    // Inside where every plane value is below 0: the side planes, then far and near when depthPlanes.
    std::vector<Plane> planes;
    bool depthPlanes = false;
    Plane farPlane{};
    Plane nearPlane{};
    int32_t depth = 0;
    int32_t depthLimit = 0;
    // Portals entered in this render, against a fixed budget: cycles of portals in view otherwise grow
    // with the number of paths.
    int32_t portalsEntered = 0;
};
