#pragma once

// Finds the first place of a node in the scene graph and its path from the root; the walk stops there.

#include <cstdint>

#include "traversal/GPathTraversal.h"
#include "traversal/GWalkedNodes.h"
#include "vrml/GvPath.h"

class GvNode;

class GFindNodeTraversal : public GPathTraversal {
    RT_DECLARE_TYPE(GFindNodeTraversal);

    GFindNodeTraversal();

    // The target ends the walk with its path; other nodes are walked once through their path hook (2 for
    // one met again).
    int32_t visit(GNode& node) override;

    GvNode* target = nullptr;  // not owned
    int32_t found = 0;
    GvPath foundPath;

private:
    GWalkedNodes walked_;
};
