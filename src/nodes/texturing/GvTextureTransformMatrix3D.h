#pragma once

// The TextureTransformMatrix3D node: the texture matrix is the value of its "matrix" field, used as it stands from
// the next application on.

#include <cstdint>

#include "nodes/texturing/GvTextureTransformNode.h"
#include "vrml/GvRotationFields.h"

class GvTextureTransformMatrix3D : public GvTextureTransformNode {
    RT_DECLARE_TYPE(GvTextureTransformMatrix3D);
    GV_DECLARE_FIELD_TABLE();

    GvTextureTransformMatrix3D();

    int32_t applyCombined(GTraversal& traversal, const Matrix& textureMatrix) override;
    int32_t apply(GTraversal& traversal) override;
    const Matrix* getTextureMatrix() override;

    // Met by the render traversal the node sets the unit's matrix to its own value, not combined with
    // the texture-matrix stack.
    int32_t doRender(GTraversal& traversal) override;
    // Copies the "matrix" value; true.
    bool getMatrix(Matrix& out) override;

    GvSFMatrix matrix;
};
