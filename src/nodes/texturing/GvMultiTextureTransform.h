#pragma once

// The MultiTextureTransform node: one texture transform per texture unit, in "textureTransform".

#include <cstdint>

#include "nodes/texturing/GvTextureTransformNode.h"
#include "vrml/GvNodeFields.h"

class GvMultiTextureTransform : public GvTextureTransformNode {
    RT_DECLARE_TYPE(GvMultiTextureTransform);
    GV_DECLARE_FIELD_TABLE();

    GvMultiTextureTransform();

    // No single matrix to combine with: 0.
    int32_t applyCombined(GTraversal& traversal, const Matrix& textureMatrix) override;
    // Unit i takes entry i's matrix, or the identity when the entry is empty or gives no single matrix;
    // the further units in use are reset; unit 0 is current afterwards. Units at or above the render
    // state's usable count are left alone. 1, or 0 without a render state.
    int32_t apply(GTraversal& traversal) override;
    // Null: there is a matrix per unit.
    const Matrix* getTextureMatrix() override;

    // Applied only through an appearance or a multi-texture: 0 for every walk.
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    // A texture transform node is appended to "textureTransform" and a metadata node becomes the metadata;
    // anything else, and the node itself, is refused.
    bool addChild(GvNode* child) override;

    GvMFNode textureTransform;
};
