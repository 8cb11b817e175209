#pragma once

// The base of the texture-transform nodes: each turns its fields into one texture matrix and hands it to
// the render state for the current texture unit, either through an appearance (apply, applyCombined) or,
// met in the scene graph itself, by combining it into the traversal's texture-matrix stack.

#include <cstdint>

#include "base/Matrix.h"
#include "vrml/GvAbstractNodes.h"

class GRenderState;
class GTraversal;

class GvTextureTransformNode : public GvAttribute {
    RT_DECLARE_TYPE(GvTextureTransformNode);
    GV_DECLARE_FIELD_TABLE();

    // Sets the render state's texture matrix to the node's matrix followed by textureMatrix (the node acts
    // on the coordinates first); 1 when done, 0 without a render state or a matrix of its own.
    virtual int32_t applyCombined(GTraversal& traversal, const Matrix& textureMatrix) = 0;
    // Sets the render state's texture matrix to the node's matrix; 1 when done, 0 without a render state.
    virtual int32_t apply(GTraversal& traversal) = 0;
    // The node's matrix; null when it has none of its own (several units).
    virtual const Matrix* getTextureMatrix() = 0;
    int32_t applyTextureTransform(GTraversal& traversal) override { return apply(traversal); }

    // Every walk but rendering (path and bounding-box walks come here too): the node's matrix combined
    // into the traversal's texture-matrix stack.
    int32_t doGeneric(GTraversal& traversal) override;

protected:
    // Tags of the matrices set here; neither marks a unit as holding the identity.
    static constexpr int32_t kTextureTransformTag = 1;
    static constexpr int32_t kOtherTag = -1;

    GvTextureTransformNode();

    // The render state of a render traversal, else null.
    static GRenderState* renderStateOf(GTraversal& traversal);
    // matrix with tag on the current unit; 1, or 0 without a render state.
    static int32_t setTextureMatrix(GTraversal& traversal, const Matrix& matrix, int32_t tag);
    // own · textureMatrix on the current unit (tag -1); 1, or 0 without a render state.
    static int32_t setCombinedMatrix(GTraversal& traversal, const Matrix& own, const Matrix& textureMatrix);
    // Pre-multiplies the texture-matrix element pushed at this depth by the node's matrix, or pushes a new
    // element holding node · current; 1, or 0 when the traversal keeps no texture-matrix stack.
    int32_t accumulate(GTraversal& traversal);
};
