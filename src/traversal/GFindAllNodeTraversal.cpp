#include "traversal/GFindAllNodeTraversal.h"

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
    GFindAllNodeTraversal search;
    search.initStacks();
    const auto disposeAt = [&list](int32_t i, GvNode* node) {
        const GvNodeHandle keep(node);
        node->disposeChildren();
        list.removeAt(i);
    };
    bool changed = true;
    while (changed) {
        changed = false;
        // Disposing may release other entries of the list, so the index is checked again each step.
        for (int32_t i = list.getCount() - 1; i >= 0; --i) {
            if (i >= list.getCount())
                continue;
            GvNode* node = list.get1Value(i);
            if (node == nullptr) {
                list.removeAt(i);
                continue;
            }
            if (node->refCount() == 1) {
                disposeAt(i, node);
                continue;
            }
            // References from inside the node's own subtree: each place that holds it there counts once.
            search.reset();
            search.visitedMap->clear();
            search.target = node;
            search.matchCount = 0;
            node->doPath(search);
            if (node->refCount() == search.matchCount + 1) {
                disposeAt(i, node);
                changed = true;
            }
        }
    }
}
