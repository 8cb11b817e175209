#pragma once

// The texture-matrix kind as the render traversals register it, with the texture unit it belongs to.

#include <cstdint>

#include "traversal/GTextureMatrixStack.h"

class GglTextureMatrixStack : public GTextureMatrixStack {
    RT_DECLARE_TYPE(GglTextureMatrixStack);

    GglTextureMatrixStack() = default;

    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    int32_t textureUnit = 0;
};
