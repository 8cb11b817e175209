#pragma once

// The OrderedGroup node: a Group drawn in an explicit order. The first min(children, order) children are
// drawn by ascending order value, then the rest in their own order; every child after the first is drawn
// with the depth test relaxed from less to less-or-equal, so coplanar children layer as ordered.

#include <cstdint>
#include <utility>
#include <vector>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvNumericFields.h"

class GvOrderedGroup : public GvGroup {
    RT_DECLARE_TYPE(GvOrderedGroup);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 64;

    GvOrderedGroup();

    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t setChanged() override;

    // The child indexes in drawing order.
    std::vector<int32_t> drawingOrder();

    GvMFFloat order;

private:
    void sortIfNeeded();
    // The children in drawing order with a path entry recording each child's own index.
    int32_t walkInOrder(GTraversal& traversal);

    bool sortNeeded_ = true;
    // (order value, child index), sorted by value.
    std::vector<std::pair<float, int32_t>> sorted_;
};
