#pragma once

// Lists the node tree: each node's display-tree hook tells whether it shows and whether its children are
// walked. Mode 1 lists named nodes only, mode 2 shows no plain node and walks only into groups and
// Anchors without a URL, any other mode shows every node.

#include <cstdint>
#include <memory>

#include "traversal/GGeometryTraversal.h"

class PointerHashMap;

class GDisplayTreeTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GDisplayTreeTraversal);

    GDisplayTreeTraversal();
    ~GDisplayTreeTraversal() override;

    // Nodes answer through their display-tree hook (GNode::doDisplayTree).
    int32_t visit(GNode& node) override;
    int32_t displayTreeMode() const override { return mode; }

    // Hands in a map the caller keeps; the traversal's own map goes and the given one is not freed.
    void borrowMap(PointerHashMap* map);
    PointerHashMap* displayMap() const { return map_; }

    int32_t mode = 0;
    // Display state of the listing's consumer; the hooks only compute descent.
    int32_t shownCount = 0;
    int32_t hiddenCount = 0;
    int32_t firstMarker = -65536;
    int32_t secondMarker = -65534;
    int32_t step = 1;

private:
    std::unique_ptr<PointerHashMap> ownMap_;
    PointerHashMap* map_ = nullptr;
};
