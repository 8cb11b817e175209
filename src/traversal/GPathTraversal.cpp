#include "traversal/GPathTraversal.h"

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GPathTraversal, GGeometryTraversal)

GPathTraversal::GPathTraversal()
{
    visitGeometry = false;
}

int32_t GPathTraversal::visit(GNode& node)
{
    return node.doPath(*this);
}
