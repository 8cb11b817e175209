#pragma once

// The transform kind as the render traversals register it; same kind, same behaviour.

#include "traversal/GMatrixStack.h"

class GglMatrixStack : public GMatrixStack {
    RT_DECLARE_TYPE(GglMatrixStack);

    GglMatrixStack() = default;

    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;
};
