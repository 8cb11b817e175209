#include "nodes/eventutilities/GvIntegerTrigger.h"

RT_DEFINE_TYPE(GvIntegerTrigger, GvTriggerNode)
GV_DEFINE_FIELD_TABLE(GvIntegerTrigger)

GvIntegerTrigger::GvIntegerTrigger()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 2, 2, 0);
    table.addEventIn(L"set_boolean", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvIntegerTrigger::setBoolean), 0, 0);
    table.addFieldWithCodes(L"integerKey", integerKey, GvFieldEntry::kExposedField, 0, 0, 1, 0, -1);
    table.addFieldWithCodes(L"triggerValue", triggerValue, GvFieldEntry::kEventOut, 0, -1, -1, 1, -1);
    table.completeCoding();
    addMetadataField(table, metadata);
}

int32_t GvIntegerTrigger::setBoolean(GvField* value)
{
    bool flag = false;
    if (!boolOf(value, flag))
        return 0;
    triggerValue.setValue(integerKey.getValue());
    return 1;
}
