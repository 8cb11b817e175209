#include "traversal/GUnloadTraversal.h"

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GUnloadTraversal, GTraversal)

GUnloadTraversal::GUnloadTraversal()
{
    searchAll = true;
    registerScripts = false;
    for (int32_t& level : loadLevel)
        level = 0;
}

int32_t GUnloadTraversal::visit(GNode& node)
{
    return node.doAction(*this);
}
