#include "traversal/GFindNodeTraversal.h"

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GFindNodeTraversal, GPathTraversal)

GFindNodeTraversal::GFindNodeTraversal()
{
    searchAll = true;
    skipAttributes = true;
}

int32_t GFindNodeTraversal::visit(GNode& node)
{
    if (target != nullptr && &node == static_cast<GNode*>(target)) {
        GPathLink link;
        link.node = target;
        link.parent = pathTop;
        pathTop = &link;
        found = 1;
        foundPath.setFromParentChain(&link);
        pathTop = link.parent;
        stop = 1;
        return 0;
    }
    // Nothing below a node met before holds the target, or the walk would have stopped there.
    if (walked_.state(&node) != GWalkedNodes::State::kNew)
        return 2;
    walked_.enter(&node);
    const int32_t result = node.doPath(*this);
    walked_.leave(&node);
    return result;
}
