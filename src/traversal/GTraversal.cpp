#include "traversal/GTraversal.h"

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GTraversal, RTRoot)

int32_t GTraversal::visit(GNode& node)
{
    return node.doGeneric(*this);
}
