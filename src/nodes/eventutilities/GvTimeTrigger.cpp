#include "nodes/eventutilities/GvTimeTrigger.h"

RT_DEFINE_TYPE(GvTimeTrigger, GvTriggerNode)
GV_DEFINE_FIELD_TABLE(GvTimeTrigger)

GvTimeTrigger::GvTimeTrigger()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 0, 1, 1, 0);
    table.addEventIn(L"set_boolean", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvTimeTrigger::setBoolean), 0, 0);
    table.addFieldWithCodes(L"triggerTime", triggerTime, GvFieldEntry::kEventOut, 0, -1, -1, 0, -1);
    table.completeCoding();
    addMetadataField(table, metadata);
}

int32_t GvTimeTrigger::setBoolean(GvField* value)
{
    bool flag = false;
    if (!boolOf(value, flag))
        return 0;
    triggerTime.setValue(getTime());
    return 1;
}
