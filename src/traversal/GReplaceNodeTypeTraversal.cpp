#include "traversal/GReplaceNodeTypeTraversal.h"

RT_DEFINE_TYPE(GReplaceNodeTypeTraversal, GReplaceNodeTraversal)

bool GReplaceNodeTypeTraversal::matches(GNode& node)
{
    return rtCast<GvNode>(&node) != nullptr && typeName.equalsText(node.getType().typeName());
}

void GReplaceNodeTypeTraversal::matched(GvNode&)
{
    replaceInParent(pathTop, typeReplacement.get());
}
