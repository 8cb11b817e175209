#pragma once

// Puts a replacement in every place that holds a node; the replacement itself is not walked.

#include "traversal/GFindAllNodeTraversal.h"
#include "vrml/GvNode.h"

class GReplaceNodeTraversal : public GFindAllNodeTraversal {
    RT_DECLARE_TYPE(GReplaceNodeTraversal);

    GvNodeHandle replacement;

protected:
    void matched(GvNode& node) override;
};
