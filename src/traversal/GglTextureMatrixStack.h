#pragma once

// The texture-matrix kind as the render traversals register it, with the texture unit it belongs to.

#include <cstdint>

#include "traversal/GTextureMatrixStack.h"

class GglTextureMatrixStack : public GTextureMatrixStack {
    RT_DECLARE_TYPE(GglTextureMatrixStack);

    GglTextureMatrixStack() = default;

    // Sets the element's unit's texture matrix on the traversal's render state (an identity matrix resets
    // it); the current unit stays current.
    void apply(GTraversal& traversal) override;
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    int32_t textureUnit = 0;
};
