#pragma once

// The base of the texture-transform nodes: each turns its fields into one texture matrix and hands it to
// the render state for the current texture unit.

#include <cstdint>

#include "base/Matrix.h"
#include "vrml/GvAbstractNodes.h"

class GTraversal;

class GvTextureTransformNode : public GvAttribute {
    RT_DECLARE_TYPE(GvTextureTransformNode);
    GV_DECLARE_FIELD_TABLE();

    // Sets the render state's texture matrix to the node's matrix followed by textureMatrix; 1 when done.
    virtual int32_t applyCombined(GTraversal& traversal, const Matrix& textureMatrix) = 0;
    // Sets the render state's texture matrix to the node's matrix; 1 when done.
    virtual int32_t apply(GTraversal& traversal) = 0;
    // The node's matrix; null when it has none of its own.
    virtual const Matrix* getTextureMatrix() = 0;

protected:
    GvTextureTransformNode();
};
