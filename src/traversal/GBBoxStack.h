#pragma once

// The bounding-box kind: the box a grouping node collects from its subtree, in the node's own coordinates.

#include <cstdint>

#include "base/BBox.h"
#include "vrml/GStackableAttribute.h"

class alignas(16) GBBoxStack : public GStackableAttribute {
    RT_DECLARE_TYPE(GBBoxStack);

    GBBoxStack() = default;

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    // An empty box with no counts.
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    BBox box;
    // Boxes merged into this element.
    int32_t boxCount = 0;
    // A merged box belongs to content that is being rebuilt.
    int32_t changing = 0;

private:
    static GStackIndex index_;
};
