#include "traversal/GFindAllNodeTraversal.h"

#include <unordered_map>
#include <vector>

#include "vrml/GvField.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

RT_DEFINE_TYPE(GFindAllNodeTraversal, GPathTraversal)

namespace {

// Walks each reached node once, counting every place that holds a node (a root's visit counts as the
// list's place) and recording which node holds which.
class GHolderCountTraversal : public GPathTraversal {
public:
    GHolderCountTraversal()
    {
        searchAll = true;
        loadLevel[kLoadPrototypes] = 0;
        loadLevel[kLoadScripts] = 0;
        visitedMap = &visited_;
    }
    ~GHolderCountTraversal() override { visitedMap = nullptr; }

    int32_t visit(GNode& node) override
    {
        auto* gvNode = rtCast<GvNode>(&node);
        if (gvNode == nullptr)
            return 0;
        const GvNode* holder = pathTop != nullptr ? pathTop->node : nullptr;
        edges_.push_back({holder, gvNode});
        if (walked_.state(&node) != GWalkedNodes::State::kNew)
            return 2;
        walked_.enter(&node);
        index_.emplace(gvNode, reached_.size());
        reached_.push_back({gvNode, 0});
        const int32_t result = node.doPath(*this);
        walked_.leave(&node);
        return result;
    }

    // The reached nodes that no outside holder reaches.
    std::vector<GvNode*> unreachableFromOutside() const
    {
        std::vector<Reached> nodes = reached_;
        // Edges grouped by holder (counting sort), so that reaching on is linear.
        std::vector<size_t> first(nodes.size() + 1, 0);
        std::vector<bool> held(nodes.size(), false);
        std::vector<size_t> holderOf(edges_.size(), nodes.size());
        for (size_t e = 0; e < edges_.size(); ++e) {
            const size_t child = index_.at(edges_[e].child);
            ++nodes[child].places;
            if (const auto found = index_.find(edges_[e].holder); found != index_.end()) {
                holderOf[e] = found->second;
                ++first[found->second + 1];
            } else if (edges_[e].holder != nullptr) {
                // A holder the walk did not enter as a node: keep what it holds.
                held[child] = true;
            }
        }
        for (size_t i = 0; i < nodes.size(); ++i)
            first[i + 1] += first[i];
        std::vector<size_t> next(first.begin(), first.end() - 1);
        std::vector<size_t> children(first.back());
        for (size_t e = 0; e < edges_.size(); ++e) {
            if (holderOf[e] < nodes.size())
                children[next[holderOf[e]]++] = index_.at(edges_[e].child);
        }
        std::vector<size_t> pending;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (held[i] || nodes[i].node->refCount() > nodes[i].places) {
                held[i] = true;
                pending.push_back(i);
            }
        }
        while (!pending.empty()) {
            const size_t i = pending.back();
            pending.pop_back();
            for (size_t c = first[i]; c < first[i + 1]; ++c) {
                if (!held[children[c]]) {
                    held[children[c]] = true;
                    pending.push_back(children[c]);
                }
            }
        }
        std::vector<GvNode*> garbage;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (!held[i])
                garbage.push_back(nodes[i].node);
        }
        return garbage;
    }

private:
    struct Edge {
        const GvNode* holder;
        GvNode* child;
    };
    struct Reached {
        GvNode* node;
        int32_t places;
    };

    PointerHashMap visited_;
    GWalkedNodes walked_;
    std::unordered_map<const GvNode*, size_t> index_;
    std::vector<Reached> reached_;
    std::vector<Edge> edges_;
};

}  // namespace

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
