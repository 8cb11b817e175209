#pragma once

// What a spatial build decided, as plain data: the kinds of the new tree nodes, their planes and boxes,
// and which items go where. A build on a worker thread fills a plan; the render thread turns it into
// nodes (GTreePlan::realize), so that only the render thread links scene nodes or changes their fields.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/BBox.h"
#include "vrml/GvNode.h"

class GBspBuildItem;

struct GTreePlanNode {
    enum Kind : uint8_t { kItem, kGroup, kBspTree, kOctTree, kQuadTree };

    Kind kind = kItem;
    // kItem: the item whose node stands here.
    int32_t item = -1;
    // kBspTree: the splitting plane and the plan entries of the subtrees (-1 for none).
    Plane plane{{0.0f, 0.0f, 0.0f}, 0.0f};
    int32_t front = -1;
    int32_t overlap = -1;
    int32_t back = -1;
    // kOctTree, kQuadTree: the plan entries of the cells (-1 for an empty cell).
    std::vector<int32_t> cells;
    // kGroup, kOctTree, kQuadTree: items appended as children (after the cells).
    std::vector<int32_t> items;
    // kGroup: a plan entry appended after the items (-1 for none).
    int32_t trailing = -1;
    // The items appended get their box when their node is a plain Group or an LODX3D without one.
    bool itemBoxes = false;
    // The box the node's bbox fields get when it is not empty (kGroup: only when it has children).
    BBox box;
};

class GTreePlan {
public:
    // The new entry's index.
    int32_t add(GTreePlanNode node);
    GTreePlanNode& at(int32_t index) { return nodes_[static_cast<size_t>(index)]; }
    const GTreePlanNode& at(int32_t index) const { return nodes_[static_cast<size_t>(index)]; }

    // The nodes of entry (render thread); items[i]'s node is nodes[items[i]->index]. Null for entry -1.
    GvNodeHandle realize(int32_t entry, const std::vector<std::unique_ptr<GBspBuildItem>>& items,
                         const std::vector<GvNodeHandle>& nodes) const;

private:
    std::vector<GTreePlanNode> nodes_;
};
