#include "nodes/eventutilities/GvTriggerNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvTriggerNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvTriggerNode)

GvTriggerNode::GvTriggerNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

void GvTriggerNode::sendBool(GvSFBool& field, bool value)
{
    if ((field.getValue() != 0) == value) {
        field.setDefault(false);
        field.touch();
    } else {
        field.setValue(value);
    }
}

bool GvTriggerNode::boolOf(const GvField* value, bool& flag)
{
    const auto* received = rtCast<GvSFBool>(value);
    if (received == nullptr)
        return false;
    flag = received->getValue() != 0;
    return true;
}
