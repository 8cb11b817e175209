/*
 * Keeps the plan as a flat list of entries that refer to each other by index, and turns an entry
 * into nodes by recursion. An item entry answers the node that already exists, while the other
 * kinds make a new node and link the nodes of their parts below it. The plan, the items and the
 * nodes must come from the same build, since indices are all that ties them together.
 */
#include "nodes/spatial/GTreePlan.h"

#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvLODX3D.h"
#include "nodes/spatial/GBspBuildItem.h"
#include "nodes/spatial/GvBspTree.h"
#include "nodes/spatial/GvOctTree.h"
#include "nodes/spatial/GvQuadTree.h"

// Callers keep the index, not a reference from at(), which may dangle once a later add makes the
// vector grow.
int32_t GTreePlan::add(GTreePlanNode node)
{
    nodes_.push_back(std::move(node));
    return static_cast<int32_t>(nodes_.size()) - 1;
}

namespace {

GvNode* itemNode(const GBspBuildItem& item, const std::vector<GvNodeHandle>& nodes)
{
    return item.index >= 0 && static_cast<size_t>(item.index) < nodes.size()
               ? nodes[static_cast<size_t>(item.index)].get()
               : nullptr;
}

// A plain Group or an LODX3D without a declared box takes its measured one.
void giveItemBox(GvNode& node, const BBox& box)
{
    // The types are compared exactly, so nodes of derived types are left as they are. A negative x
    // in bboxSize stands for no declared box; a declared one is not overwritten.
    const bool plainGroup = node.getType() == GvGroup::classType();
    auto* lod = node.getType() == GvLODX3D::classType() ? static_cast<GvLODX3D*>(&node) : nullptr;
    auto* group = plainGroup ? static_cast<GvGroup*>(&node) : lod;
    if (group != nullptr && group->bboxSize.getValue().x < 0.0f)
        group->setBBox(box);
}

}  // namespace

GvNodeHandle GTreePlan::realize(int32_t entry, const std::vector<std::unique_ptr<GBspBuildItem>>& items,
                                const std::vector<GvNodeHandle>& nodes) const
{
    if (entry < 0)
        return {};
    const GTreePlanNode& planned = at(entry);
    if (planned.kind == GTreePlanNode::kItem)
        return GvNodeHandle(itemNode(*items[static_cast<size_t>(planned.item)], nodes));
    if (planned.kind == GTreePlanNode::kBspTree) {
        GvNodeHandle made(new GvBspTree);
        auto& tree = static_cast<GvBspTree&>(*made);
        tree.plane.setValue(planned.plane.normal.x, planned.plane.normal.y, planned.plane.normal.z, planned.plane.d);
        const std::pair<GvSFNode*, int32_t> parts[] = {
            {&tree.overlap, planned.overlap}, {&tree.front, planned.front}, {&tree.back, planned.back}};
        for (const auto& [field, part] : parts) {
            field->setValue(realize(part, items, nodes).get());
            // Writers skip what the build left empty.
            if (field->getValue() == nullptr)
                field->setDefault(true);
        }
        return made;
    }
    GvGroup* group = nullptr;
    if (planned.kind == GTreePlanNode::kOctTree)
        group = new GvOctTree;
    else if (planned.kind == GTreePlanNode::kQuadTree)
        group = new GvQuadTree;
    else
        group = new GvGroup;
    // An empty cell is appended as a null child, so that a child's position stays its cell number
    // and the straddling items follow from position 8 or 4, where renderCellTree looks for them.
    GvNodeHandle made(group);
    for (const int32_t cell : planned.cells)
        group->children.append(realize(cell, items, nodes).get());
    for (const int32_t index : planned.items) {
        const GBspBuildItem& item = *items[static_cast<size_t>(index)];
        GvNode* node = itemNode(item, nodes);
        if (node == nullptr)
            continue;
        if (planned.itemBoxes)
            giveItemBox(*node, item.box);
        group->children.append(node);
    }
    if (planned.trailing >= 0)
        group->children.append(realize(planned.trailing, items, nodes).get());
    if (!planned.box.isEmpty() && group->children.getCount() > 0)
        group->setBBox(planned.box);
    return made;
}
