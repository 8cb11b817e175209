#include "traversal/GReplaceNodeTraversal.h"

RT_DEFINE_TYPE(GReplaceNodeTraversal, GFindAllNodeTraversal)

void GReplaceNodeTraversal::matched(GvNode&)
{
    replaceInParent(pathTop, replacement.get());
}
