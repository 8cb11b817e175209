#pragma once

// The OctTree node: a Group whose first eight children are the octants around its box centre (any of them
// empty) and whose further children straddle the centre. It draws the straddling children first, then
// the octants from the viewer's own to the opposite one. Nodes added by addChildren are sorted into the
// octants; removed ones leave their entries empty.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"

class GvOctTree : public GvGroup {
    RT_DECLARE_TYPE(GvOctTree);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kCells = 8;

    GvOctTree();

    int32_t doRender(GTraversal& traversal) override;

    // Sorts the nodes into the octants; a node already among the children moves.
    virtual void insertChildren(const GvMFNode& nodes, GvBrowserServices* browser, int32_t level = 0);
    // Empties the entries of the nodes, here or in the octant entries below.
    virtual void removeChildren(const GvMFNode& nodes, GvBrowserServices* browser, int32_t level = 0);

private:
    int32_t insertHandler(GvField* value);
    int32_t removeHandler(GvField* value);
    // At least the eight cell entries.
    void ensureCells();
    // Marks the children set and touches them.
    void childrenChanged();
};
