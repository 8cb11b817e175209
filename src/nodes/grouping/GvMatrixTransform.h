#pragma once

// The MatrixTransform node: a Group whose children are placed by a 4x4 matrix field.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvRotationFields.h"

class GTraversal;

class GvMatrixTransform : public GvGroup {
    RT_DECLARE_TYPE(GvMatrixTransform);
    GV_DECLARE_FIELD_TABLE();

    GvMatrixTransform();

    // The matrix is pushed even when it is the identity.
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    bool getMatrix(Matrix& matrix) override;
    bool getBBox(BBox& box) override;
    int32_t copyMatrix(Matrix& out);

    GvSFMatrix matrix;
};
