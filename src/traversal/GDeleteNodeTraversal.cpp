#include "traversal/GDeleteNodeTraversal.h"

#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

RT_DEFINE_TYPE(GDeleteNodeTraversal, GFindAllNodeTraversal)

void GDeleteNodeTraversal::matched(GvNode&)
{
    GPathLink* link = pathTop;
    if (!removeFromParent(link))
        return;
    auto* list = rtCast<GvMFNode>(link->field);
    if (list == nullptr)
        return;
    // The parent's walk goes on with the next slot, so the entry that moved into this one is taken here: a
    // further use of the target is removed too, anything else is walked.
    while (GvNode* next = list->get1Value(link->index)) {
        if (!matches(*next)) {
            next->traverse(*this);
            return;
        }
        ++matchCount;
        const GvNodeHandle keep(next);
        if (!removeFromParent(link))
            return;
    }
}
