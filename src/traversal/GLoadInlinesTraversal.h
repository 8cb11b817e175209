#pragma once

// Walks freshly read content so that the Inlines and EXTERNPROTOs it meets start loading, as far as the
// load levels allow.

#include <cstdint>

#include "traversal/GGeometryTraversal.h"

class GLoadInlinesTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GLoadInlinesTraversal);

    GLoadInlinesTraversal() = default;

    // Nodes answer through their loadInlines hook (GNode::doEvents).
    int32_t visit(GNode& node) override;
    // The anchor and Inline kinds, then the matrix kinds.
    void initStacks() override;

    // An Inline without a base record of its own takes the traversal's current one.
    int32_t copyBaseUrls = 0;
    // A file still being fetched stops the pass from requesting further Inline loads.
    int32_t stopAtPending = 0;
};
