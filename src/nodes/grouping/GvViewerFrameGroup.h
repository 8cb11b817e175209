#pragma once

// What Billboard and HUD share: a group whose local matrix follows the viewer, recomputed at every visit in
// the parent's frame, with the matrix walks of a Transform; such a node always counts as dynamic. Not a
// node class of its own: both keep GvGroup as their run-time base.

#include <cstdint>

#include "base/Matrix.h"
#include "nodes/grouping/GvGroup.h"

class PointerHashMap;

class alignas(16) GvViewerFrameGroup : public GvGroup {
public:
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    bool getMatrix(Matrix& matrix) override;
    bool checkDynamic(PointerHashMap& visited) override;

    // The matrix for the traversal's camera in the current frame, stored and answered; the identity
    // without a camera.
    virtual const Matrix& computeMatrix(GTraversal& traversal) = 0;
    // Copies the last matrix; 1.
    int32_t copyMatrix(Matrix& out);

protected:
    GvViewerFrameGroup() = default;

    // The children's box through the current matrix, marked changing as asked; 1 or the walk's refusal.
    int32_t bboxWithMatrix(GTraversal& traversal, bool changing);

    Matrix matrix_;
};
