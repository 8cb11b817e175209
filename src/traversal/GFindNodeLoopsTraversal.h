#pragma once

// Finds the nodes that are their own ancestors (reference loops, e.g. a group held in a Script field below
// itself) and lists them once in a given list, so that their cycles can be broken when they are released.
// Every node is entered once: a loop is recorded where the walk meets a node still on its path.

#include <memory>

#include "traversal/GPathTraversal.h"
#include "traversal/GWalkedNodes.h"
#include "vrml/PointerHashMap.h"

class GvMFNode;

class GFindNodeLoopsTraversal : public GPathTraversal {
    RT_DECLARE_TYPE(GFindNodeLoopsTraversal);

    explicit GFindNodeLoopsTraversal(GvMFNode& loops);
    ~GFindNodeLoopsTraversal() override;

    int32_t visit(GNode& node) override;
    // The anchor and Inline kinds, then the matrix kinds.
    void initStacks() override;

    GvMFNode& loopList;

private:
    void addLoop(GvNode& node);

    std::unique_ptr<PointerHashMap> ownVisitedMap_;
    GWalkedNodes walked_;
    // The nodes of loopList, so that listing stays linear in the loops found.
    PointerHashMap listed_;
    bool listedLoaded_ = false;
};
