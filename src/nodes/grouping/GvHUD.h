#pragma once

// The HUD node: a Group whose children live in the viewer's own frame (origin at the eye, x right, y up,
// z backward), so they keep their place on the screen while the viewer moves. align is kept and written
// only. The matrix is recomputed at every visit; the node always counts as dynamic.

#include <cstdint>

#include "nodes/grouping/GvViewerFrameGroup.h"
#include "vrml/GvStringFields.h"

class alignas(16) GvHUD : public GvViewerFrameGroup {
    RT_DECLARE_TYPE(GvHUD);
    GV_DECLARE_FIELD_TABLE();

    GvHUD();

    // Collision picks never meet a HUD.
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;

    // The viewer's frame in the current one.
    const Matrix& computeMatrix(GTraversal& traversal) override;

    GvMFString align;
};
