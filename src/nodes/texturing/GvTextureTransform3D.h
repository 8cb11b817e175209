#pragma once

// The TextureTransform3D node: a 3D centre, axis-and-angle rotation, scale and translation of texture
// coordinates. Its matrix is kept until a field changes.

#include <cstdint>

#include "nodes/texturing/GvTextureTransformNode.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvVectorFields.h"

class GvTextureTransform3D : public GvTextureTransformNode {
    RT_DECLARE_TYPE(GvTextureTransform3D);
    GV_DECLARE_FIELD_TABLE();

    GvTextureTransform3D();

    int32_t applyCombined(GTraversal& traversal, const Matrix& textureMatrix) override;
    int32_t apply(GTraversal& traversal) override;
    // T(c + t) · R(rotation) · S(scale) · T(-c) for row vectors; rebuilt on the first use after a change.
    const Matrix* getTextureMatrix() override;

    // Clears the kept matrix, then redraw, changed flag and parents.
    int32_t setChanged() override;
    // center, scale and translation equal to their defaults get the default flag back; rotation never
    // does, so a rotation set explicitly is written out. False.
    bool markDefaultFields() override;

    GvSFVec3f center;
    GvSFRotation rotation;
    GvSFVec3f scale;
    GvSFVec3f translation;

private:
    void computeMatrix();

    Matrix matrix_;
    bool valid_ = false;
};
