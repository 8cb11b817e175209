/*
 * Enters the fields that followers share, marks the nodes dynamic and sends their Boolean events.
 */
#include "nodes/followers/GvX3DFollowerNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvX3DFollowerNode, GvChildNode)

bool GvX3DFollowerNode::checkDynamic(PointerHashMap& visited)
{
    setFlag(kDynamic);
    return GvChildNode::checkDynamic(visited);
}

void GvX3DFollowerNode::addFields(GvFieldTableBuilder& table)
{
    addMetadataField(table, metadata);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
}

void GvX3DFollowerNode::sendBool(GvSFBool& field, bool value)
{
    // Any stored value other than 0 counts as TRUE in this comparison.
    if ((field.getValue() != 0) == value) {
        field.setDefault(false);
        field.touch();
    } else {
        field.setValue(value);
    }
}
