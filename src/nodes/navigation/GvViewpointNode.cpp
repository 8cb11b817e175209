#include "nodes/navigation/GvViewpointNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvViewpointNode, GvBindableNode)
GV_DEFINE_FIELD_TABLE(GvViewpointNode)

GvViewpointNode::GvViewpointNode()
{
    jump.setValue(true);
    jump.setDefault(true);
    bindTime.setValue(-1.0);
    bindTime.setDefault(true);
    markOutputOnly(bindTime);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addSetBind(table);
    addMetadataField(table, metadata);
    table.addField(L"description", description, GvFieldEntry::kExposedField);
    table.addField(L"jump", jump, GvFieldEntry::kExposedField);
    table.addField(L"isBound", isBound, GvFieldEntry::kEventOut);
    table.addField(L"bindTime", bindTime, GvFieldEntry::kEventOut);
}

int32_t GvViewpointNode::initCamera(GCamera&, const BBox&, float, float, const Matrix*)
{
    return 1;
}

int32_t GvViewpointNode::updateCamera(GCamera&, const Matrix*)
{
    return 1;
}

bool GvViewpointNode::changeKeepsPicture(const GvField* field) const
{
    return field == &bindTime || field == &isBound || field == &description || field == &metadata;
}

int32_t GvViewpointNode::fieldChanged(GvField* field)
{
    if (isBound.getValue() != 0 && !changeKeepsPicture(field))
        setRedraw();
    return GvBindableNode::fieldChanged(field);
}
