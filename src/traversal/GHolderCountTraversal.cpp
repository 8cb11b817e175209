/*
 * Finds nodes that are kept alive only by each other. The walk logs an edge for each meeting with
 * a node but enters a node once; afterwards unreachableFromOutside compares logged places with
 * reference counts and spreads the held mark along the edges, so it needs the finished walk.
 */
#include "traversal/GHolderCountTraversal.h"

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GHolderCountTraversal, GPathTraversal)

GHolderCountTraversal::GHolderCountTraversal()
{
    searchAll = true;
    loadLevel[kLoadPrototypes] = 0;
    loadLevel[kLoadScripts] = 0;
    visitedMap = &visited_;
}

GHolderCountTraversal::~GHolderCountTraversal()
{
    // The map is a member and is destroyed before the base class, so the base must not keep
    // pointing to it.
    visitedMap = nullptr;
}

int32_t GHolderCountTraversal::visit(GNode& node)
{
    auto* gvNode = rtCast<GvNode>(&node);
    if (gvNode == nullptr)
        return 0;
    const GvNode* holder = pathTop != nullptr ? pathTop->node : nullptr;
    // Logged before the repeat test, so that second and later holders count as places too.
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

std::vector<GvNode*> GHolderCountTraversal::unreachableFromOutside() const
{
    // Counting happens on a copy, which leaves the stored places at 0 for another call.
    std::vector<Reached> nodes = reached_;
    const size_t count = nodes.size();
    // Edges grouped by holder (a counting sort), so that reaching on stays linear.
    std::vector<size_t> first(count + 1, 0);
    std::vector<bool> held(count, false);
    std::vector<size_t> holderOf(edges_.size(), count);
    for (size_t e = 0; e < edges_.size(); ++e) {
        const size_t child = index_.at(edges_[e].child);
        ++nodes[child].places;
        if (const auto found = index_.find(edges_[e].holder); found != index_.end()) {
            holderOf[e] = found->second;
            ++first[found->second + 1];
        } else if (edges_[e].holder != nullptr) {
            // A holder the walk did not enter as a node: what it holds is kept.
            held[child] = true;
        }
    }
    // Turns counts into start offsets: nodes with 2, 0 and 1 children give 0, 2, 2, 3.
    for (size_t i = 0; i < count; ++i)
        first[i + 1] += first[i];
    std::vector<size_t> next(first.begin(), first.end() - 1);
    std::vector<size_t> children(first.back());
    for (size_t e = 0; e < edges_.size(); ++e) {
        if (holderOf[e] < count)
            children[next[holderOf[e]]++] = index_.at(edges_[e].child);
    }
    std::vector<size_t> pending;
    for (size_t i = 0; i < count; ++i) {
        // Three references with two counted places mean one holder outside the walk.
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
                // Marked before pushing, so each node is pending at most once and cycles end.
                held[children[c]] = true;
                pending.push_back(children[c]);
            }
        }
    }
    std::vector<GvNode*> garbage;
    for (size_t i = 0; i < count; ++i) {
        if (!held[i])
            garbage.push_back(nodes[i].node);
    }
    return garbage;
}
