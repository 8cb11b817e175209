#pragma once

// The bounding-box traversal of the scene graph: it also keeps the Anchor and Inline elements, so that
// Inline content resolves its URLs while it is measured. Node boxes, declared boxes and the boxes of node
// lists are all measured through it.

#include <cstdint>

#include "traversal/GBBoxTraversal.h"

class GCamera;
class GvBrowserServices;
class GvMFNode;
class GvNode;

class GGvBBoxTraversal : public GBBoxTraversal {
    RT_DECLARE_TYPE(GGvBBoxTraversal);

    GGvBBoxTraversal() = default;

    // The Anchor and Inline kinds, then the matrix and box kinds.
    void initStacks() override;

    // The world box of node and its subtree. View-dependent nodes (Billboard, LOD) see viewCamera and
    // frustumCamera when given; view culling stays off. False when the box is empty.
    static bool nodeBBox(GvNode& node, GvBrowserServices* browser, GCamera* viewCamera, GCamera* frustumCamera,
                         BBox& box);
    // The same from declared boxes where groups have them, without a view.
    static bool declaredBBox(GvNode& node, GvBrowserServices* browser, BBox& box);
    // One box for all nodes of the list, in order.
    static bool listBBox(const GvMFNode& nodes, GvBrowserServices* browser, BBox& box);
};
