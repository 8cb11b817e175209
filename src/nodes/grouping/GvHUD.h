#pragma once

// The HUD node: a Group whose children live in the viewer's own frame (origin at the eye, x right, y up,
// z backward), so they keep their place on the screen while the viewer moves. align is kept and written
// only. The matrix is recomputed at every visit; the node always counts as dynamic.

#include <cstdint>

#include "base/Matrix.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvStringFields.h"

class PointerHashMap;

class alignas(16) GvHUD : public GvGroup {
    RT_DECLARE_TYPE(GvHUD);
    GV_DECLARE_FIELD_TABLE();

    GvHUD();

    // Collision picks never meet a HUD.
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    bool getMatrix(Matrix& matrix) override;
    bool checkDynamic(PointerHashMap& visited) override;

    // The viewer's frame in the current one, stored and answered; the identity without a camera.
    const Matrix& computeMatrix(GTraversal& traversal);
    int32_t copyMatrix(Matrix& out);

    GvMFString align;

private:
    Matrix matrix_;
};
