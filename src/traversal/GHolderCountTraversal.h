#pragma once

// Walks each node reached from its roots once, counting every place that holds a node among the nodes
// reached (a root's visit counts as one place: the list that holds the roots) and recording which node
// holds which. The release of cycles (GFindAllNodeTraversal::clearDisposingCycles) asks it which nodes no
// outside holder reaches.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "traversal/GPathTraversal.h"
#include "traversal/GWalkedNodes.h"
#include "vrml/PointerHashMap.h"

class GvNode;

class GHolderCountTraversal : public GPathTraversal {
    RT_DECLARE_TYPE(GHolderCountTraversal);

    GHolderCountTraversal();
    ~GHolderCountTraversal() override;

    int32_t visit(GNode& node) override;

    // The reached nodes that hold more references than counted places are held from elsewhere, and so is
    // everything they reach; the others, in the order reached.
    std::vector<GvNode*> unreachableFromOutside() const;

private:
    struct Edge {
        const GvNode* holder;
        GvNode* child;
    };
    struct Reached {
        GvNode* node;
        int32_t places;
    };

    PointerHashMap visited_;
    GWalkedNodes walked_;
    std::unordered_map<const GvNode*, size_t> index_;
    std::vector<Reached> reached_;
    std::vector<Edge> edges_;
};
