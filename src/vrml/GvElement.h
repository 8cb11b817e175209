#pragma once

// A traversal state element that holds one node.

#include "vrml/GStackableAttribute.h"

class GvNode;

class GvElement : public GStackableAttribute {
    RT_DECLARE_TYPE(GvElement);

    GvElement() = default;

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    GvNode* node = nullptr;  // not owned

private:
    static GStackIndex index_;
};
