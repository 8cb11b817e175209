#pragma once

// The sensor kind: the innermost Anchor, pointing-device sensor or Collision node, which picking reports
// with its hits, and for a sensor the grouping node that pushed it (whose space is the sensor's).

#include "vrml/GvElement.h"

class GvWWWAnchorElement : public GvElement {
    RT_DECLARE_TYPE(GvWWWAnchorElement);

    GvWWWAnchorElement() = default;

    static int32_t stackIndex() { return index_.get(); }
    int32_t getStackIndex() const override { return index_.get(); }
    void setStackIndex(int32_t index) override { index_.set(index); }
    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;

    // The grouping node that pushed a sensor; null for the other kinds (not owned).
    GvNode* group = nullptr;
    // Left to the node that pushes the element.
    int32_t extra = 0;

private:
    static GStackIndex index_;
};
