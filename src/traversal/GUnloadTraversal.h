#pragma once

// Walks a world that is being released so that every node drops what it loaded (media, shader sources,
// prototype bodies). It reaches every node field and neither registers nor loads anything.

#include <cstdint>

#include "vrml/GTraversal.h"

class GUnloadTraversal : public GTraversal {
    RT_DECLARE_TYPE(GUnloadTraversal);

    GUnloadTraversal();

    // Nodes answer through their unload hook (GNode::doAction).
    int32_t visit(GNode& node) override;
};
