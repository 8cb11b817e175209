#pragma once

// The Transform2D node: a group placed in the plane by center, rotation angle, scale with its orientation
// and translation. At its defaults it draws exactly as a Group.

#include <cstdint>

#include "base/Matrix.h"
#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class alignas(16) GvTransform2D : public GvGroup {
    RT_DECLARE_TYPE(GvTransform2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 94;

    GvTransform2D();

    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getMatrix(Matrix& matrix) override;
    int32_t setChanged() override;

    // The cached matrix, computed first when stale.
    const Matrix& getMatrix();

    GvSFVec2f center;
    GvSFFloat rotationAngle;
    GvSFVec2f scale;
    GvSFFloat scaleOrientation;
    GvSFVec2f translation;

private:
    Matrix matrix_;
    bool matrixValid_ = false;
};
