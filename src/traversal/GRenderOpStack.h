#pragma once

// One saved render option: restored when the level that saved it is left (popRenderAttributes).

#include <cstdint>

#include "vrml/GStackableAttribute.h"

class GRenderOpStack : public GStackableAttribute {
    RT_DECLARE_TYPE(GRenderOpStack);

    static constexpr int32_t kUnsetAttribute = 100;

    GRenderOpStack() = default;

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    bool isFloat = false;
    int32_t attributeId = kUnsetAttribute;
    int32_t intValue = 0;
    float floatValue[4] = {};

private:
    static GStackIndex index_;
};
