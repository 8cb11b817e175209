#pragma once

// Removes a node from every place that holds it: each list slot and single-node field of the nodes
// reachable from the root. The root itself has no parent place: it is counted and left alone.

#include "traversal/GFindAllNodeTraversal.h"

class GDeleteNodeTraversal : public GFindAllNodeTraversal {
    RT_DECLARE_TYPE(GDeleteNodeTraversal);

protected:
    void matched(GvNode& node) override;
};
