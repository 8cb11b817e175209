#pragma once

// The BSP build: chooses splitting planes for a list of build items and records the tree in a plan. A
// list entry is an item index, or -1 for an entry left empty by a cell build (counted in the list's
// length, skipped otherwise).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/BBox.h"
#include "base/GStopCheck.h"
#include "nodes/spatial/GTreePlan.h"

class GBspBuildItem;
class GvBrowserServices;
class GvMFNode;

class GBspBuilder {
public:
    // Levels of tree nodes a build makes at most, cell levels included.
    static constexpr int32_t kMaxDepth = 33;
    static constexpr double kNoSplit = 1e30;
    // Pair candidates examined once a plane has been found.
    static constexpr int32_t kPairBudget = 66;
    // Lists of up to this many items get the search for the best plane; larger ones are halved at the
    // median of their centres, so a build takes O(n log n) time.
    static constexpr int32_t kSearchLimit = 64;

    // nodes gives each item's node for the walks that need it; null when every item carries its points.
    // depth is the build's own level count, shared with an enclosing cell build. The build looks at stop
    // every few thousand classified items and, once it is set, adds nothing more.
    GBspBuilder(std::vector<std::unique_ptr<GBspBuildItem>>& items, const std::vector<GvNodeHandle>* nodes,
                GTreePlan& plan, int32_t& depth, const std::atomic<bool>* stop = nullptr);

    // The plan entry of the tree of list (parent: the enclosing splitting plane), -1 for an empty list.
    int32_t build(const std::vector<int32_t>& list, const Plane& parent);
    // Lower is better; kNoSplit when the plane leaves every item on one side. Counting stops once best
    // cannot be beaten.
    double score(const std::vector<int32_t>& list, const Plane& plane, double best);
    // False when no plane splits the list; splitter receives the item whose own plane was taken, or -1.
    bool choosePlane(const std::vector<int32_t>& list, const Plane& parent, Plane& plane, int32_t& splitter);
    int classify(int32_t item, const Plane& plane);
    // An axis plane between the lower and the upper half of the items' box centres, across their widest
    // spread; false when the centres do not spread.
    bool medianPlane(const std::vector<int32_t>& list, Plane& plane) const;
    // Whether the build saw the stop request: its plan is then incomplete.
    bool stopped() const { return stopCheck_.stopped(); }

    // The tree of a group's children: none, the only child, or the tree root, after a Group of the
    // children without a box when there are any (render thread); none once the browser's stop request is
    // seen.
    static GvNodeHandle buildFromChildren(const GvMFNode& children, GvBrowserServices* browser);

private:
    // A plane between items a and b: their hulls' separating plane, else the gap between their boxes,
    // else a's or b's own plane.
    bool pairPlane(int32_t first, int32_t second, Plane& plane);
    // The gap between the items' boxes, else a's own plane, else b's.
    static bool boxGapPlane(const GBspBuildItem& a, const GBspBuildItem& b, Plane& plane);
    GvNode* nodeOf(int32_t item) const;

    std::vector<std::unique_ptr<GBspBuildItem>>& items_;
    const std::vector<GvNodeHandle>* nodes_;
    GTreePlan& plan_;
    int32_t& depth_;
    GStopCheck stopCheck_;
};

bool samePlane(const Plane& a, const Plane& b);
