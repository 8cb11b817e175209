/*
 * Keeps a BSP tree derived from the children and hands traversals to it. A change of children only
 * marks the tree stale; the next render rebuilds it, and until then path and generic walks use the
 * plain group's behaviour, so they never see a tree that no longer matches the children.
 */
#include "nodes/spatial/GvBspGroup.h"

#include "nodes/spatial/GBspBuilder.h"
#include "nodes/spatial/GTraversalLevel.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvBspGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvBspGroup)

GvBspGroup::GvBspGroup()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    addChildrenEvents(table);
    table.addField(L"bspTree", bspTree, GvFieldEntry::kEventOut);
}

int32_t GvBspGroup::fieldChanged(GvField* field)
{
    // Only children makes the tree stale; a change of another field, bspTree included, leaves the
    // flag alone.
    if (field == &children)
        rebuild_ = true;
    return GvGroup::fieldChanged(field);
}

int32_t GvBspGroup::doRender(GTraversal& traversal)
{
    // Tested before the rebuild, so a render refused for depth leaves the tree marked stale for a
    // later one.
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    if (rebuild_) {
        rebuild_ = false;
        bspTree.setValue(GBspBuilder::buildFromChildren(children, traversal.browser).get());
    }
    GvNode* tree = bspTree.getValue();
    if (tree == nullptr)
        return 0;
    GTraversalLevel level(traversal);
    return tree->traverse(traversal);
}

int32_t GvBspGroup::doPath(GTraversal& traversal)
{
    if (rebuild_)
        return GvGroup::doPath(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    // A tree that was built but came out null means nothing to visit; there is no return to the
    // children here.
    GvNode* tree = bspTree.getValue();
    if (tree == nullptr)
        return 0;
    GPathLinkScope path(traversal, this);
    // Records that the path goes on through bspTree, not through children.
    path.link.field = &bspTree;
    return tree->traverse(traversal);
}

int32_t GvBspGroup::doGeneric(GTraversal& traversal)
{
    if (rebuild_)
        return GvGroup::doGeneric(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    GvNode* tree = bspTree.getValue();
    if (tree == nullptr)
        return 0;
    GTraversalLevel level(traversal);
    return tree->traverse(traversal);
}
