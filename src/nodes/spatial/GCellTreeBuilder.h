#pragma once

// The octree and quadtree builds over build items, recorded in a plan: the cell build of tree groups and
// the insertion build of OctTree's addChildren. Levels below the cells are BSP builds that continue the
// same depth count, so that the limit covers every level of one build.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/BBox.h"
#include "nodes/spatial/GTreePlan.h"

class GBspBuildItem;

class GCellTreeBuilder {
public:
    // nodes as for GBspBuilder: null when every item carries its points (a worker's build).
    GCellTreeBuilder(std::vector<std::unique_ptr<GBspBuildItem>>& items, const std::vector<GvNodeHandle>* nodes,
                     GTreePlan& plan);

    // The tree of every item: 3 octrees first, 2 quadtrees in x-z, 1 a BSP tree only, 0 (or less) one
    // Group. The plan entry of the root, -1 for none.
    int32_t buildTree(int32_t dimension);
    int32_t cellBuild(std::vector<int32_t> list, const BBox& box, int32_t dimension);
    // The build of nodes added to an OctTree: any occupied octant makes an octree.
    int32_t insertionBuild(std::vector<int32_t> list, const BBox& box);

private:
    // Moves the items wholly in one cell around centre out of list (entries left -1) into cells; answers
    // the number of occupied cells.
    int32_t sortIntoCells(std::vector<int32_t>& list, const Point3<float>& centre, int32_t dimension,
                          std::vector<std::vector<int32_t>>& cells) const;
    BBox unionBox(const std::vector<int32_t>& list) const;
    int32_t itemEntry(int32_t item);
    // A tree node of kind with the non-empty entries of list appended after its cells and box set.
    int32_t finish(GTreePlanNode node, const std::vector<int32_t>& list, const BBox& box);
    int32_t bspBuild(const std::vector<int32_t>& list);

    std::vector<std::unique_ptr<GBspBuildItem>>& items_;
    const std::vector<GvNodeHandle>* nodes_;
    GTreePlan& plan_;
    int32_t depth_ = 0;
};
