#pragma once

// Counts the places that hold a node (each field slot that refers to it, among the node fields of every
// node reachable from the root) without descending into the node. Its subclasses edit those places:
// delete, replace, replace by type and change a field by type.

#include <cstdint>
#include <memory>

#include "traversal/GPathTraversal.h"
#include "traversal/GWalkedNodes.h"
#include "vrml/PointerHashMap.h"

class GvMFNode;
class GvNode;

class GFindAllNodeTraversal : public GPathTraversal {
    RT_DECLARE_TYPE(GFindAllNodeTraversal);

    GFindAllNodeTraversal();
    ~GFindAllNodeTraversal() override;

    // A match is counted and handed to matched, not descended (0); every other node is walked once through
    // its path hook (2 for one met again).
    int32_t visit(GNode& node) override;
    // Also forgets the nodes walked, for a new walk with the same traversal.
    void reset() override;

    // Place editing at a path link (the parent's field and slot). Removal: an SFNode becomes NULL and
    // default, an MFNode loses the slot (order kept, marked changed). Replacement: the SFNode, or the MFNode
    // slot when the link has one. Other fields are left alone; false when nothing changed.
    static bool removeFromParent(const GPathLink* link);
    static bool replaceInParent(const GPathLink* link, GvNode* node);
    // Breaks the reference cycles of the list's nodes: every node reached from the list that is held only
    // by the list and by other such nodes disposes of its children; those entries and empty ones leave the
    // list. Entries held, directly or through other nodes, from elsewhere stay whole.
    static void clearDisposingCycles(GvMFNode& list);

    GvNode* target = nullptr;  // not owned
    int32_t matchCount = 0;

protected:
    virtual bool matches(GNode& node);
    // Called once per place; the innermost path link is the parent's link of that place.
    virtual void matched(GvNode& node);

private:
    std::unique_ptr<PointerHashMap> ownVisitedMap_;
    GWalkedNodes walked_;
};
