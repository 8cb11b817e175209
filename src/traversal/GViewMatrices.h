#pragma once

// The browser's copy of the active camera's matrices, refreshed once per frame before the world is drawn;
// render and pick traversals carry a pointer to it for nodes that need the frame's view (shaders, deferred
// passes).

#include "base/Matrix.h"

class GCamera;

struct GViewMatrices {
    // World to normalised device coordinates, and back.
    Matrix viewProjection;
    Matrix inverseViewProjection;
    // World to view, and back.
    Matrix view;
    Matrix inverseView;
    // Set until the first refresh: the copies do not yet hold a camera's matrices.
    bool stale = true;

    // Copies the camera's matrices, computing them first when they are out of date.
    void refresh(GCamera& camera);
};
