#pragma once

// One scene node being sorted by the BSP, octree and quadtree builds: its box, its plane when it is flat,
// and on demand a copy of its shell's points with their convex hull. An item carries no node itself: the
// builds refer to the node by index into a list the render thread keeps, so that a build on a worker
// thread reads plain data only.

#include <cstdint>

#include "base/Array.h"
#include "base/BBox.h"

class GvBrowserServices;
class GvNode;

class GBspBuildItem {
public:
    // Box and plane of node (render thread); index names the node in the caller's list.
    GBspBuildItem(GvNode& node, int32_t index, GvBrowserServices* browser);
    // A plain item for builds from given boxes.
    GBspBuildItem(const BBox& box, int32_t index);
    virtual ~GBspBuildItem() = default;
    GBspBuildItem(const GBspBuildItem&) = delete;
    GBspBuildItem& operator=(const GBspBuildItem&) = delete;

    // The shell points of node, once (render thread). Nodes without a shell leave them empty.
    void copyPoints(GvNode& node);
    // The hull of the copied points, once; hullValid tells whether one exists.
    void computeHull();
    // 1 behind, 2 in front, 0 on the plane, 3 crossing. A crossing box is decided by the points when
    // copied, else by node (when given) as the point copy would.
    int classify(const Plane& plane, GvNode* node) const;

    BBox box;
    bool planar = false;
    Plane plane{{0.0f, 0.0f, 0.0f}, 0.0f};
    bool pointsCopied = false;
    bool hullComputed = false;
    bool hullValid = false;
    PointArray points;
    int32_t hullTriangleCount = 0;
    Array<int32_t> hull;
    int32_t index = -1;
};
