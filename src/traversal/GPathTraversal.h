#pragma once

// The traversal that keeps the chain of path links from the root to the node being visited; searches,
// picking and the scene bookkeeping derive from it.

#include <cstdint>

#include "traversal/GGeometryTraversal.h"

class GvMFNode;

class GPathTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GPathTraversal);

    GPathTraversal();

    // Nodes answer through their path hook (GNode::doPath).
    int32_t visit(GNode& node) override;
    bool walksPath() const override { return true; }

    // Receives the nodes found as their own ancestors while the scene information is collected; null sends
    // them to the scene information's own loop list.
    GvMFNode* loopOwner = nullptr;  // not owned
    bool loopFlag = false;
};
