#pragma once

// The TextureTransform node: a 2D centre, rotation, scale and translation of texture coordinates. Its
// matrix is kept until a field changes.

#include <cstdint>

#include "nodes/texturing/GvTextureTransformNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class GvTextureTransform : public GvTextureTransformNode {
    RT_DECLARE_TYPE(GvTextureTransform);
    GV_DECLARE_FIELD_TABLE();

    GvTextureTransform();

    int32_t applyCombined(GTraversal& traversal, const Matrix& textureMatrix) override;
    int32_t apply(GTraversal& traversal) override;
    // T(c + t) · R(rotation) · S(scale) · T(-c) for row vectors: a coordinate moves by centre plus
    // translation, turns, scales, and moves back by the centre. Rebuilt on the first use after a change.
    const Matrix* getTextureMatrix() override;

    // Clears the kept matrix, then redraw, changed flag and parents.
    int32_t setChanged() override;
    // Each field equal to its default gets the default flag back; false.
    bool markDefaultFields() override;

    GvSFVec2f center;
    GvSFFloat rotation;
    GvSFVec2f scale;
    GvSFVec2f translation;

private:
    void computeMatrix();

    Matrix matrix_;
    bool valid_ = false;
};
