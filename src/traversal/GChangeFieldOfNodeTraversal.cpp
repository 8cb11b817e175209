#include "traversal/GChangeFieldOfNodeTraversal.h"

#include "vrml/GvField.h"

RT_DEFINE_TYPE(GChangeFieldOfNodeTraversal, GReplaceNodeTraversal)

int32_t GChangeFieldOfNodeTraversal::visit(GNode& node)
{
    const int32_t result = GFindAllNodeTraversal::visit(node);
    if (!firstMatch_)
        return result;
    firstMatch_ = false;
    // The search does not descend into a match; its subtree may hold further nodes of the type.
    return node.doPath(*this);
}

bool GChangeFieldOfNodeTraversal::matches(GNode& node)
{
    const auto* gvNode = rtCast<GvNode>(&node);
    return gvNode != nullptr && typeName.equalsText(gvNode->typeName());
}

void GChangeFieldOfNodeTraversal::matched(GvNode& node)
{
    firstMatch_ = changed_.set(&node, &node);
    if (!firstMatch_)
        return;
    if (GvField* field = node.getFieldByName(fieldName.text()))
        field->fromText(valueText.text());
}
