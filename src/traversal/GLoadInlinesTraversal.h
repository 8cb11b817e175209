#pragma once

// Walks freshly read content so that the Inlines and EXTERNPROTOs it meets start loading, as far as the
// per-family load levels allow. A pass that answers -10 stopped at a file still being fetched and runs
// again once that fetch completes.

#include <cstdint>

#include "traversal/GGeometryTraversal.h"

class GvLoadableInline;
class GvNode;
class GvScene;

class GLoadInlinesTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GLoadInlinesTraversal);

    GLoadInlinesTraversal() = default;

    // Nodes answer through their loadInlines hook (GNode::doEvents).
    int32_t visit(GNode& node) override;
    // The anchor and Inline kinds, then the matrix kinds.
    void initStacks() override;

    // The loadInlines hook of an Inline: -1 while it is busy; -2 while its content is not loaded (deeper
    // than maxInlineLevel, Inline loading off, or still on its way); -10 when stopAtPending is set and its
    // file is still being fetched, which also stops Inline loads for the rest of the pass; otherwise the
    // result of walking its content.
    int32_t loadInline(GvLoadableInline& inlineNode);

    // Sets the load level of every family in families (a bit per GLoadFamily).
    void setLoadLevels(uint32_t families, int32_t level);

    // One pass over the root: initStacks and traverse. The root's result.
    int32_t run(GvNode& root);

    // The walk after an Inline's content is read, on the browser's thread: the root nodes, over
    // the scene's browser, with Inlines and prototypes at load level 2.
    static void loadNestedInlines(GvScene& inlineScene);

    // An Inline without a base record of its own takes the traversal's current one.
    int32_t copyBaseUrls = 0;
    // A file still being fetched stops the pass from requesting further Inline loads.
    int32_t stopAtPending = 0;
};

// The bit of a family for setLoadLevels.
constexpr uint32_t loadFamilyBit(GLoadFamily family)
{
    return 1u << static_cast<uint32_t>(family);
}
