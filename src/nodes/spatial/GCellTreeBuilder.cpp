/*
 * Divides build items around the centre of their common box and records the outcome as plan
 * entries. Both recursive builds work on lists of item indices in which -1 marks an entry already
 * taken: sortIntoCells moves what fits one cell out of the list, cells with several items recurse,
 * and finish hangs what is left on the tree node itself. cellBuild accepts a split only when it
 * separates the items well, while insertionBuild accepts any occupied cell; both can fall back to
 * a BSP build. The entries of the cells are added to the plan before the node that refers to them.
 */
#include "nodes/spatial/GCellTreeBuilder.h"

#include "nodes/spatial/GBspBuildItem.h"
#include "nodes/spatial/GBspBuilder.h"
#include "nodes/spatial/GSpatialCells.h"

namespace {

Point3<float> centreOf(const BBox& box)
{
    return (box.minimum + box.maximum) * 0.5f;
}

// only receives the last item counted, so it names the single item when the answer is 1 and stays
// untouched when the answer is 0.
int32_t countItems(const std::vector<int32_t>& list, int32_t* only)
{
    int32_t count = 0;
    for (const int32_t item : list) {
        if (item >= 0) {
            ++count;
            *only = item;
        }
    }
    return count;
}

}  // namespace

GCellTreeBuilder::GCellTreeBuilder(std::vector<std::unique_ptr<GBspBuildItem>>& items,
                                   const std::vector<GvNodeHandle>* nodes, GTreePlan& plan)
    : items_(items), nodes_(nodes), plan_(plan)
{
}

int32_t GCellTreeBuilder::itemEntry(int32_t item)
{
    GTreePlanNode leaf;
    leaf.kind = GTreePlanNode::kItem;
    leaf.item = item;
    return plan_.add(std::move(leaf));
}

BBox GCellTreeBuilder::unionBox(const std::vector<int32_t>& list) const
{
    BBox box;
    for (const int32_t item : list) {
        if (item >= 0)
            box.extendByBox(items_[static_cast<size_t>(item)]->box);
    }
    return box;
}

int32_t GCellTreeBuilder::buildTree(int32_t dimension)
{
    std::vector<int32_t> list;
    for (size_t i = 0; i < items_.size(); ++i)
        list.push_back(static_cast<int32_t>(i));
    depth_ = 0;
    return cellBuild(list, unionBox(list), dimension);
}

// An item stays in list when boxCell answers -1, for a box that is empty or straddles centre.
// cells is reset on each call, so the same vector serves the octant and the quadrant sort.
int32_t GCellTreeBuilder::sortIntoCells(std::vector<int32_t>& list, const Point3<float>& centre, int32_t dimension,
                                        std::vector<std::vector<int32_t>>& cells) const
{
    cells.assign(dimension >= 3 ? 8 : 4, {});
    int32_t occupied = 0;
    for (int32_t& item : list) {
        if (item < 0)
            continue;
        const int32_t cell = boxCell(items_[static_cast<size_t>(item)]->box, centre, dimension);
        if (cell < 0)
            continue;
        auto& target = cells[static_cast<size_t>(cell)];
        if (target.empty())
            ++occupied;
        target.push_back(item);
        item = -1;
    }
    return occupied;
}

// For a cell tree, box must be the one whose centre sorted the cells: it becomes the node's box,
// and renderCellTree numbers the cells around the node's box centre.
int32_t GCellTreeBuilder::finish(GTreePlanNode node, const std::vector<int32_t>& list, const BBox& box)
{
    for (const int32_t item : list) {
        if (item >= 0)
            node.items.push_back(item);
    }
    node.itemBoxes = true;
    node.box = box;
    return plan_.add(std::move(node));
}

int32_t GCellTreeBuilder::bspBuild(const std::vector<int32_t>& list)
{
    GBspBuilder bsp(items_, nodes_, plan_, depth_);
    return bsp.build(list, Plane{{0.0f, 0.0f, 0.0f}, 0.0f});
}

int32_t GCellTreeBuilder::cellBuild(std::vector<int32_t> list, const BBox& box, int32_t dimension)
{
    int32_t only = -1;
    const int32_t count = countItems(list, &only);
    if (count == 0)
        return -1;
    if (count == 1)
        return itemEntry(only);
    GTreePlanNode group;
    group.kind = GTreePlanNode::kGroup;
    if (depth_ >= GBspBuilder::kMaxDepth)
        return finish(std::move(group), list, box);
    // Each return below has to take this level back, because sibling cells and the BSP build count
    // on from the same depth_.
    ++depth_;
    const Point3<float> centre = centreOf(box);
    std::vector<std::vector<int32_t>> cells;
    for (const int32_t cellDimension : {3, 2}) {
        if (dimension < cellDimension)
            continue;
        const auto startLength = static_cast<int32_t>(list.size());
        const int32_t occupied = sortIntoCells(list, centre, cellDimension, cells);
        int32_t ignored = -1;
        const int32_t leftOver = countItems(list, &ignored);
        // An octree needs 3 occupied cells and a quadtree 2, with at most a quarter of the entries
        // left over. Of 8 items, 6 sorted into 2 octants fail as an octree; putting those 6 back
        // makes 14 entries, so the quadtree try may leave 14 / 4 = 3 items over, not 2.
        if (occupied < cellDimension || leftOver > startLength / 4) {
            // Put back at the end, cell by cell; the entries they left stay empty.
            for (const auto& cell : cells)
                list.insert(list.end(), cell.begin(), cell.end());
            continue;
        }
        GTreePlanNode tree;
        tree.kind = cellDimension == 3 ? GTreePlanNode::kOctTree : GTreePlanNode::kQuadTree;
        for (const auto& cell : cells) {
            if (cell.size() == 1)
                tree.cells.push_back(itemEntry(cell.front()));
            else
                tree.cells.push_back(cell.empty() ? -1 : cellBuild(cell, unionBox(cell), dimension));
        }
        --depth_;
        return finish(std::move(tree), list, box);
    }
    // All items are in list again here, whether the cell sorts were rejected or dimension ruled
    // them out.
    if (dimension >= 1) {
        const int32_t entry = bspBuild(list);
        --depth_;
        return entry;
    }
    --depth_;
    return finish(std::move(group), list, box);
}

int32_t GCellTreeBuilder::insertionBuild(std::vector<int32_t> list, const BBox& box)
{
    int32_t only = -1;
    const int32_t count = countItems(list, &only);
    if (count == 0)
        return -1;
    if (count == 1)
        return itemEntry(only);
    if (depth_ >= GBspBuilder::kMaxDepth) {
        GTreePlanNode group;
        group.kind = GTreePlanNode::kGroup;
        return finish(std::move(group), list, box);
    }
    ++depth_;
    const Point3<float> centre = centreOf(box);
    std::vector<std::vector<int32_t>> cells;
    int32_t entry = -1;
    // A failed octant sort has moved nothing, so the quadrant sort sees the whole list without any
    // putting back. It can still succeed: a box that straddles the centre only in y has a quadrant
    // but no octant.
    if (sortIntoCells(list, centre, 3, cells) > 0) {
        GTreePlanNode tree;
        tree.kind = GTreePlanNode::kOctTree;
        for (const auto& cell : cells) {
            if (cell.size() == 1)
                tree.cells.push_back(itemEntry(cell.front()));
            else
                tree.cells.push_back(cell.empty() ? -1 : insertionBuild(cell, unionBox(cell)));
        }
        entry = finish(std::move(tree), list, box);
    } else if (sortIntoCells(list, centre, 2, cells) > 0) {
        GTreePlanNode tree;
        tree.kind = GTreePlanNode::kQuadTree;
        int32_t filled = 0;
        int32_t lastFilled = -1;
        for (const auto& cell : cells) {
            int32_t cellEntry = -1;
            if (cell.size() == 1)
                cellEntry = itemEntry(cell.front());
            else if (!cell.empty())
                cellEntry = insertionBuild(cell, unionBox(cell));
            if (cellEntry >= 0) {
                ++filled;
                lastFilled = cellEntry;
            }
            tree.cells.push_back(cellEntry);
        }
        if (filled <= 1) {
            // One quadrant is no sort: a Group of what straddles, then that quadrant's node.
            GTreePlanNode group;
            group.kind = GTreePlanNode::kGroup;
            group.trailing = lastFilled;
            entry = finish(std::move(group), list, box);
        } else {
            entry = finish(std::move(tree), list, box);
        }
    } else {
        entry = bspBuild(list);
    }
    --depth_;
    return entry;
}
