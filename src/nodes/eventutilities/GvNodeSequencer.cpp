#include "nodes/eventutilities/GvNodeSequencer.h"

#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvNodeSequencer, GvSequencerNode)
GV_DEFINE_FIELD_TABLE(GvNodeSequencer)

namespace {

// The answer of a walk stopped by the depth limit.
constexpr int32_t kSequencerDepthLimit = -1;

}  // namespace

GvNodeSequencer::GvNodeSequencer()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 5, 3, 0);
    registerFields(table, keyValue, value);
}

void GvNodeSequencer::evaluate(float fraction)
{
    const int32_t index = sequenceIndex(keyValue.getCount(), fraction);
    if (index < 0)
        return;
    const Evaluation running(*this);
    value.setValue(keyValue.get1Value(index));
}

int32_t GvNodeSequencer::doGeneric(GTraversal& traversal)
{
    return traversal.searchAll ? visitKeyValues(traversal, nullptr) : 0;
}

int32_t GvNodeSequencer::doPath(GTraversal& traversal)
{
    GPathLinkScope path(traversal, this);
    return traversal.searchAll ? visitKeyValues(traversal, &path.link) : 0;
}

int32_t GvNodeSequencer::visitKeyValues(GTraversal& traversal, GPathLink* link)
{
    // A "keyValue" node may hold this sequencer again: the depth limit ends such a loop.
    if (traversal.depth >= traversal.maxDepth)
        return kSequencerDepthLimit;
    ++traversal.depth;
    int32_t result = 0;
    if (link != nullptr) {
        result = traverseLinkedNodes(traversal, *link, keyValue);
    } else {
        for (int32_t i = 0; i < keyValue.getCount(); ++i) {
            if (GvNode* node = keyValue.get1Value(i))
                result = node->traverse(traversal);
        }
    }
    traversal.popAttributes();
    return result;
}
