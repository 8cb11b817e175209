/*
 * Visits a group's children by ascending order value instead of list position. setChanged() only
 * marks the cached sort stale, sortIfNeeded() rebuilds it on demand, and drawingOrder() turns it
 * into a full list of child indexes. Path, pick and render walks all go through drawingOrder(), so
 * they agree on the sequence. With an empty order field each of them falls back to the plain group
 * walk.
 */
#include "nodes/grouping/GvOrderedGroup.h"

#include <algorithm>

#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvOrderedGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvOrderedGroup)

namespace {

constexpr int32_t kCompareLessEqual = 4;

}  // namespace

GvOrderedGroup::GvOrderedGroup()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 4, 2, 0);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"order", order, kExposed, 0, 1, 3, 1, none, 3, 0, -1, -1, 0.0f);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none);
    table.completeCoding();
}

int32_t GvOrderedGroup::setChanged()
{
    // Sorting waits for the next drawingOrder() call, so a run of field changes costs one sort.
    sortNeeded_ = true;
    return GvGroup::setChanged();
}

// Rebuilds sorted_ from the first min(children, order) pairs when a change was flagged or that
// number differs from the cached size. With 3 children and 2 order values, 2 pairs are sorted.
void GvOrderedGroup::sortIfNeeded()
{
    // Children may come and go without a field change of this node (a USE'd list edited elsewhere).
    const int32_t n = std::min(children.getCount(), order.getCount());
    if (!sortNeeded_ && static_cast<int32_t>(sorted_.size()) == n)
        return;
    sorted_.clear();
    sorted_.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        sorted_.emplace_back(order[i], i);
    // Only the order value is compared, so children with equal values have no guaranteed relative
    // order.
    std::sort(sorted_.begin(), sorted_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    sortNeeded_ = false;
}

// Puts the sorted indexes first, then the children that have no order value. For 3 children and
// order {5, 1} the pairs sort to (1, 1), (5, 0), and the answer is 1, 0, 2.
std::vector<int32_t> GvOrderedGroup::drawingOrder()
{
    sortIfNeeded();
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(children.getCount()));
    for (const auto& entry : sorted_)
        out.push_back(entry.second);
    for (int32_t i = static_cast<int32_t>(sorted_.size()); i < children.getCount(); ++i)
        out.push_back(i);
    return out;
}

int32_t GvOrderedGroup::walkInOrder(GTraversal& traversal)
{
    // The path entry has to stay linked for the whole walk, since traverseLinkedNodes() works on
    // path.link.
    GPathLinkScope path(traversal, this);
    const std::vector<int32_t> order = drawingOrder();
    return traverseLinkedNodes(traversal, path.link, children, 0, order.data(), static_cast<int32_t>(order.size()));
}

int32_t GvOrderedGroup::doPath(GTraversal& traversal)
{
    if (order.getCount() == 0)
        return GvGroup::doPath(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    return walkInOrder(traversal);
}

int32_t GvOrderedGroup::doRaySelect(GTraversal& traversal)
{
    if (order.getCount() == 0)
        return GvGroup::doRaySelect(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    // The box test comes before the level is raised, so a missed box returns with nothing to pop.
    if ((groupFlags() & kHasDeclaredBox) != 0) {
        auto* picker = rtCast<GRaySelectTraversal>(&traversal);
        if (picker != nullptr && !picker->rayHitsBBox(bboxCenter.getValue(), bboxSize.getValue()))
            return kCulled;
    }
    ++traversal.depth;
    pushSensorsForPointer(traversal);
    const int32_t result = walkInOrder(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvOrderedGroup::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (order.getCount() == 0 || render == nullptr)
        return GvGroup::doRender(traversal);
    if (const int32_t refused = renderRefusal(traversal))
        return refused;
    ++traversal.depth;
    GRenderState* state = render->renderState;
    const int32_t savedDepthFunc = state != nullptr ? state->depthFunc : 0;
    const int32_t savedSorting = render->sortTransparent;
    const int32_t savedPass = render->layerPass;
    render->layerPass = 0;
    // Transparent shapes queued earlier are drawn now, so that they come before the group's first
    // child.
    render->drawTransparentQueue(0);
    int32_t result = 0;
    int32_t drawn = 0;
    const int32_t sortedCount = static_cast<int32_t>(sorted_.size());
    const std::vector<int32_t> sequence = drawingOrder();
    for (int32_t position = 0; position < static_cast<int32_t>(sequence.size()); ++position) {
        GvNode* child = children.get1Value(sequence[static_cast<size_t>(position)]);
        if (child == nullptr)
            continue;
        // drawn counts the children traversed, not positions, so null entries do not use up the
        // first place. The first child keeps the strict test against the scene, and the switch
        // happens once, before the second. A depth function other than less is left alone.
        if (drawn == 1 && state != nullptr && savedDepthFunc == GRenderState::kCompareLess)
            state->setDepthFunc(kCompareLessEqual);
        result = child->traverse(traversal);
        ++drawn;
        if (position < sortedCount)
            render->drawTransparentQueue(0);
    }
    // The depth function is put back so that the relaxed test does not reach nodes drawn after
    // this group.
    if (state != nullptr && state->depthFunc != savedDepthFunc)
        state->setDepthFunc(savedDepthFunc);
    render->sortTransparent = savedSorting;
    render->layerPass = savedPass;
    traversal.popAttributes();
    return result;
}
