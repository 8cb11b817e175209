#pragma once

// One traversal level for the walk of a spatial node's parts: what the parts push ends with it, and USE
// loops end at the traversal's level limit.

#include "vrml/GTraversal.h"

class GTraversalLevel {
public:
    explicit GTraversalLevel(GTraversal& traversal) : traversal_(traversal) { ++traversal.depth; }
    ~GTraversalLevel() { traversal_.popAttributes(); }
    GTraversalLevel(const GTraversalLevel&) = delete;
    GTraversalLevel& operator=(const GTraversalLevel&) = delete;

    // Whether a walk may go one level deeper.
    static bool allowed(const GTraversal& traversal) { return traversal.depth < traversal.maxDepth; }

private:
    GTraversal& traversal_;
};
