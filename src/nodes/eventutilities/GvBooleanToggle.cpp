#include "nodes/eventutilities/GvBooleanToggle.h"

RT_DEFINE_TYPE(GvBooleanToggle, GvTriggerNode)
GV_DEFINE_FIELD_TABLE(GvBooleanToggle)

GvBooleanToggle::GvBooleanToggle()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 2, 1, 0);
    table.addEventIn(L"set_boolean", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvBooleanToggle::setBoolean), 0, 0);
    table.addFieldWithCodes(L"toggle", toggle, GvFieldEntry::kExposedField, 0, 0, 1, 0, -1);
    table.completeCoding();
    addMetadataField(table, metadata);
}

int32_t GvBooleanToggle::setBoolean(GvField* value)
{
    bool flag = false;
    if (!boolOf(value, flag))
        return 0;
    if (flag)
        toggle.setValue(toggle.getValue() == 0);
    return 1;
}
