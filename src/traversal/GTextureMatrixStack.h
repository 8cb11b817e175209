#pragma once

// The texture-matrix kind.

#include "base/Matrix.h"
#include "vrml/GStackableAttribute.h"

class GTextureMatrixStack : public GStackableAttribute {
    RT_DECLARE_TYPE(GTextureMatrixStack);

    GTextureMatrixStack() = default;

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    Matrix matrix;

private:
    static GStackIndex index_;
};
