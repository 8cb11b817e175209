#pragma once

// A handler that works on one picked object: the pick path, the matrix pair between the object's local
// coordinates and the world, the projection plane of a drag and the ray hit that started the work.

#include <cstdint>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "navigation/GEventHandler.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvPath.h"

class GPathHandler : public GEventHandler {
    RT_DECLARE_TYPE(GPathHandler);

    GPathHandler() = default;
    explicit GPathHandler(IInputHost* host) : GEventHandler(host) {}
    ~GPathHandler() override;

    static constexpr int32_t kProjectionNone = 0;
    static constexpr int32_t kProjectionPlane = 2;

    int32_t projection = kProjectionNone;
    Plane plane{{0.0f, 0.0f, 0.0f}, 0.0f};  // in local coordinates
    GvPath path;
    Matrix localToWorld;  // identity
    Matrix worldToLocal;
    GRayHit hit;
};
