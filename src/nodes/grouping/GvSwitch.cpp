#include "nodes/grouping/GvSwitch.h"

RT_DEFINE_ABSTRACT_TYPE(GvSwitch, GvChildNode)
RT_DEFINE_ABSTRACT_TYPE(GvSwitchX3D, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvSwitch)
GV_DEFINE_FIELD_TABLE(GvSwitchX3D)

GvSwitch::GvSwitch()
{
    setFlag(kChoosesChild);
    // Nothing is chosen until whichChoice says otherwise.
    whichChoice.setValue(-1);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"choice", choice, GvFieldEntry::kExposedField);
    table.addField(L"whichChoice", whichChoice, GvFieldEntry::kExposedField);
}

GvNode* GvSwitch::getEffectiveNode(bool self)
{
    return self ? this : choice.get1Value(whichChoice.getValue());
}

GvSwitchX3D::GvSwitchX3D()
{
    setFlag(kChoosesChild);
    whichChoice.setValue(-1);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addField(L"whichChoice", whichChoice, GvFieldEntry::kExposedField);
}

GvNode* GvSwitchX3D::getEffectiveNode(bool self)
{
    return self ? this : children.get1Value(whichChoice.getValue());
}
