#pragma once

// The traversal base as far as the node base uses it: depth with its limit, the visit operation that hands
// a node to the hook of the traversal's kind, the stop flag of children walks, the path record of path
// traversals and the options of the listing and name-cleaning traversals. The traversal kinds derive from it.

#include <cstdint>

#include "base/RTRoot.h"

class GNode;
class GPlayer;
class GvField;
class GvNode;
class PointerHashMap;

// One step of the path a path traversal keeps from the root to the current node.
struct GPathRecord {
    GvNode* node = nullptr;
    GPathRecord* previous = nullptr;
    GvField* field = nullptr;  // the node-valued field of node the walk descends through
    int32_t index = -1;        // the element of that field, -1 for a single-node field
    void* extra = nullptr;
};

class GTraversal : public RTRoot {
    RT_DECLARE_TYPE(GTraversal);

    // Deep enough for any real scene; it stops a node that holds itself from recursing without end.
    static constexpr int32_t kDefaultDepthLimit = 1000;

    GTraversal() = default;
    ~GTraversal() override = default;
    GTraversal(const GTraversal&) = delete;
    GTraversal& operator=(const GTraversal&) = delete;

    // Hands the node to the hook of this traversal's kind; the base uses the generic hook.
    virtual int32_t visit(GNode& node);

    GPlayer* browser = nullptr;  // not owned
    int32_t depth = 0;
    int32_t depthLimit = kDefaultDepthLimit;
    // Set to end the current children walk early.
    uint8_t stop = 0;
    // Path traversals keep the record of the current node here.
    uint8_t isPathTraversal = 0;
    GPathRecord* path = nullptr;
    // Nodes a path traversal has already walked, so that shared subgraphs and reference loops are seen
    // once; owned by the traversal kind that sets it.
    PointerHashMap* visitedNodes = nullptr;
    // Display-tree listing: 1 lists named nodes only, 2 none, otherwise every node.
    int32_t listingMode = 0;
    // Name cleaning: drop DEF names, but keep those of nodes that have routes when keepRoutedNames is set.
    uint8_t dropNames = 0;
    uint8_t keepRoutedNames = 0;
    // The appearance node in effect and the render state's counter of appearance changes under it.
    GvNode* currentAppearance = nullptr;
    int32_t appearanceStateCounter = 0;
};
