#pragma once

// The light in scope: the light node and its index among the lights the render state has enabled.

#include "vrml/GvElement.h"

class GvLightElement : public GvElement {
    RT_DECLARE_TYPE(GvLightElement);

    GvLightElement() = default;

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    int32_t lightIndex = -1;

private:
    static GStackIndex index_;
};
