/*
 * Keeps a group's children sorted by octant, where the index of an entry below eight is the number
 * of its octant. The event handlers pass their nodes to insertChildren and removeChildren, which
 * work on this level and recurse into an octant whose entry is itself an OctTree. Both measure
 * boxes against bboxCenter, so that field has to be right before nodes arrive. Entries are
 * replaced or emptied in place, because erasing one would shift the octants behind it.
 */
#include "nodes/spatial/GvOctTree.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "nodes/spatial/GBspBuildItem.h"
#include "nodes/spatial/GCellTreeBuilder.h"
#include "nodes/spatial/GSpatialCells.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvOctTree, GvGroup)
GV_DEFINE_FIELD_TABLE(GvOctTree)

GvOctTree::GvOctTree()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    // Own handlers are registered here, since the plain group events would not sort the nodes into
    // octants.
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvOctTree::insertHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvOctTree::removeHandler));
}

int32_t GvOctTree::doRender(GTraversal& traversal)
{
    return renderCellTree(*this, traversal, 3);
}

int32_t GvOctTree::insertHandler(GvField* value)
{
    if (const auto* nodes = rtCast<GvMFNode>(value))
        insertChildren(*nodes, getBrowser());
    return 0;
}

int32_t GvOctTree::removeHandler(GvField* value)
{
    if (const auto* nodes = rtCast<GvMFNode>(value))
        removeChildren(*nodes, getBrowser());
    return 0;
}

void GvOctTree::ensureCells()
{
    if (children.getCount() < kCells)
        children.set1ValueGrow(kCells - 1, children.get1Value(kCells - 1));
}

void GvOctTree::childrenChanged()
{
    children.setDefault(false);
    children.touch();
    setRedraw();
}

void GvOctTree::insertChildren(const GvMFNode& added, GvBrowserServices* browser, int32_t level)
{
    // The level grows by one for each nested OctTree, so this also ends the recursion if the trees
    // form a loop.
    if (level >= GTraversal::kDefaultMaxDepth)
        return;
    // The eight entries must exist first, so that what is appended later lands at index 8 or above
    // and takes no octant's place.
    ensureCells();
    std::vector<std::unique_ptr<GBspBuildItem>> items;
    std::vector<GvNodeHandle> nodes;
    for (int32_t i = 0; i < added.getCount(); ++i) {
        GvNode* node = added.get1Value(i);
        if (node == nullptr || node == this)
            continue;
        // The handle keeps the node alive while its old entry is emptied below.
        const GvNodeHandle held(node);
        const int32_t present = children.indexOf(node);
        if (present >= 0)
            children.set1ValueGrow(present, nullptr);
        // The item gets the index its node is about to take; nodes and items grow together, so one
        // index serves both.
        auto item = std::make_unique<GBspBuildItem>(*node, static_cast<int32_t>(nodes.size()), browser);
        if (item->box.isEmpty()) {
            // A node without a box fits no octant and goes behind the eight cells.
            children.set1ValueGrow(std::max(kCells, children.getCount()), node);
            continue;
        }
        nodes.push_back(held);
        items.push_back(std::move(item));
    }
    const Point3<float>& centre = bboxCenter.getValue();
    std::vector<int32_t> cells[kCells];
    std::vector<GvNode*> leftOver;
    const size_t addedItems = items.size();
    for (size_t i = 0; i < addedItems; ++i) {
        // A negative cell means that the box belongs to no single octant.
        const int32_t cell = boxCell(items[i]->box, centre, 3);
        if (cell < 0)
            leftOver.push_back(nodes[i].get());
        else
            cells[cell].push_back(static_cast<int32_t>(i));
    }
    for (int32_t k = 0; k < kCells; ++k) {
        std::vector<int32_t>& list = cells[k];
        if (list.empty())
            continue;
        GvNode* entry = children.get1Value(k);
        // A lone node for an empty octant is stored directly, without a tree around it.
        if (entry == nullptr && list.size() == 1) {
            children.set1ValueGrow(k, nodes[static_cast<size_t>(list.front())].get());
        } else if (auto* inner = rtCast<GvOctTree>(entry)) {
            GvMFNode sub;
            for (const int32_t item : list)
                sub.append(nodes[static_cast<size_t>(item)].get());
            inner->insertChildren(sub, browser, level + 1);
        } else {
            // The entry's node is sorted again together with the new ones.
            if (entry != nullptr) {
                // With three new items of which 0 and 1 fall into this octant, the old entry
                // becomes item 3 and the list reads 0, 1, 3.
                auto item = std::make_unique<GBspBuildItem>(*entry, static_cast<int32_t>(nodes.size()), browser);
                if (item->box.isEmpty()) {
                    leftOver.push_back(entry);
                } else {
                    list.push_back(static_cast<int32_t>(items.size()));
                    nodes.emplace_back(entry);
                    items.push_back(std::move(item));
                }
            }
            // The builder gets the joint box of just the items in this octant.
            BBox box;
            for (const int32_t item : list)
                box.extendByBox(items[static_cast<size_t>(item)]->box);
            GTreePlan plan;
            GCellTreeBuilder builder(items, &nodes, plan);
            const GvNodeHandle made = plan.realize(builder.insertionBuild(list, box), items, nodes);
            children.set1ValueGrow(k, made.get());
        }
    }
    for (GvNode* node : leftOver)
        children.append(node);
    childrenChanged();
}

// Looks for each node among this level's entries first, the ones behind the octants included, and
// only then in the one octant its box falls into. The box is measured now, so the search relies on
// the node still lying where it was sorted in.
void GvOctTree::removeChildren(const GvMFNode& removed, GvBrowserServices* browser, int32_t level)
{
    if (level >= GTraversal::kDefaultMaxDepth)
        return;
    const Point3<float>& centre = bboxCenter.getValue();
    for (int32_t i = 0; i < removed.getCount(); ++i) {
        GvNode* node = removed.get1Value(i);
        if (node == nullptr)
            continue;
        const int32_t present = children.indexOf(node);
        if (present >= 0) {
            children.set1ValueGrow(present, nullptr);
            continue;
        }
        const GBspBuildItem item(*node, 0, browser);
        const int32_t cell = boxCell(item.box, centre, 3);
        GvNode* entry = cell >= 0 ? children.get1Value(cell) : nullptr;
        if (entry == nullptr)
            continue;
        GvMFNode single;
        // The list holds just this node, because the next node may belong to another octant.
        single.append(node);
        if (auto* inner = rtCast<GvOctTree>(entry); inner != nullptr && inner != this)
            inner->removeChildren(single, browser, level + 1);
        else if (auto* group = rtCast<GvGroup>(entry))
            group->removeChildrenHandler(&single);
    }
    childrenChanged();
}
