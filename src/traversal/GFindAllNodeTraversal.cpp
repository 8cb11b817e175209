#include "traversal/GFindAllNodeTraversal.h"

#include <vector>

#include "traversal/GHolderCountTraversal.h"
#include "vrml/GvField.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

RT_DEFINE_TYPE(GFindAllNodeTraversal, GPathTraversal)

GFindAllNodeTraversal::GFindAllNodeTraversal() : ownVisitedMap_(std::make_unique<PointerHashMap>())
{
    searchAll = true;
    skipAttributes = false;
    visitGeometry = false;
    loadLevel[kLoadPrototypes] = 0;
    loadLevel[kLoadScripts] = 0;
    visitedMap = ownVisitedMap_.get();
}

GFindAllNodeTraversal::~GFindAllNodeTraversal()
{
    visitedMap = nullptr;
}

int32_t GFindAllNodeTraversal::visit(GNode& node)
{
    if (matches(node)) {
        ++matchCount;
        if (auto* gvNode = rtCast<GvNode>(&node)) {
            // An edit may drop the last reference to the node while its visit is still under way. A node
            // nobody holds is a root without a place to edit, and a handle would destroy it.
            const GvNodeHandle keep(gvNode->refCount() > 0 ? gvNode : nullptr);
            matched(*gvNode);
        }
        return 0;
    }
    if (walked_.state(&node) != GWalkedNodes::State::kNew)
        return 2;
    walked_.enter(&node);
    const int32_t result = node.doPath(*this);
    walked_.leave(&node);
    return result;
}

void GFindAllNodeTraversal::reset()
{
    GPathTraversal::reset();
    walked_.clear();
}

bool GFindAllNodeTraversal::matches(GNode& node)
{
    return target != nullptr && &node == static_cast<GNode*>(target);
}

void GFindAllNodeTraversal::matched(GvNode&) {}

bool GFindAllNodeTraversal::removeFromParent(const GPathLink* link)
{
    if (link == nullptr || link->field == nullptr)
        return false;
    if (auto* single = rtCast<GvSFNode>(link->field)) {
        single->setValue(nullptr, false);
        single->setDefault(true);
        return true;
    }
    if (auto* list = rtCast<GvMFNode>(link->field))
        return list->removeAt(link->index);
    return false;
}

bool GFindAllNodeTraversal::replaceInParent(const GPathLink* link, GvNode* node)
{
    if (link == nullptr || link->field == nullptr)
        return false;
    if (auto* single = rtCast<GvSFNode>(link->field)) {
        single->setValue(node);
        return true;
    }
    if (auto* list = rtCast<GvMFNode>(link->field); list != nullptr && link->index >= 0)
        return list->set1Value(link->index, node);
    return false;
}

void GFindAllNodeTraversal::clearDisposingCycles(GvMFNode& list)
{
    // One walk from the list's nodes counts, for every node reached, the places that hold it among the list
    // and the nodes reached. A node with more references than that is held from elsewhere, and so is every
    // node it reaches; the rest hold each other only and are disposed of. Testing each entry on its own
    // (references from its own subtree) would take a walk per entry and would also dispose of a node that
    // an outside holder still reaches.
    GHolderCountTraversal count;
    count.initStacks();
    for (int32_t i = 0; i < list.getCount(); ++i) {
        if (GvNode* node = list.get1Value(i))
            node->traverse(count);
    }
    const std::vector<GvNode*> garbage = count.unreachableFromOutside();
    std::vector<GvNodeHandle> keep(garbage.begin(), garbage.end());
    PointerHashMap isGarbage;
    for (GvNode* node : garbage) {
        isGarbage.set(node, node);
        node->disposeChildren();
    }
    for (int32_t i = list.getCount() - 1; i >= 0; --i) {
        GvNode* node = list.get1Value(i);
        if (node == nullptr || isGarbage.contains(node))
            list.removeAt(i);
    }
}
