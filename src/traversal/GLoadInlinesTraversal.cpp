#include "traversal/GLoadInlinesTraversal.h"

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GLoadInlinesTraversal, GGeometryTraversal)

int32_t GLoadInlinesTraversal::visit(GNode& node)
{
    return node.doEvents(*this);
}

void GLoadInlinesTraversal::initStacks()
{
    registerWWWElements();
    createStacks();
}
