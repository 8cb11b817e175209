#pragma once

// One cluster of overlapping transparent shapes, kept in the browser across frames: the shapes in it by
// their hash, the shapes queued for it this frame, and the BSP tree of their triangles, which changes only
// for shapes that came or went.

#include <cstdint>
#include <map>
#include <memory>

#include "base/BBox.h"
#include "base/GPoint.h"
#include "traversal/GBspSortTree.h"
#include "traversal/GTransparentElement.h"

class GGvglRenderTraversal;

class GBspSortCache {
public:
    using ElementMap = std::map<uint32_t, std::unique_ptr<GTransparentElement>>;

    GBspSortCache() = default;
    ~GBspSortCache();
    GBspSortCache(const GBspSortCache&) = delete;
    GBspSortCache& operator=(const GBspSortCache&) = delete;

    // Takes the element for this frame; false (element left with the caller) when its hash is queued
    // already.
    bool queue(std::unique_ptr<GTransparentElement>& element);
    // Merges the queued shapes into the cluster, then box, centre and key from the shapes in it.
    void update(GGvglRenderTraversal& traversal);
    // Deletes the tree and every element.
    void clear();

    ElementMap current;
    ElementMap queued;
    BBox box;
    Point3<float> centre{0.0f, 0.0f, 0.0f};
    float key = 0.0f;
    std::unique_ptr<GBspSortTree> tree;
};
