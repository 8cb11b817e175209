#include "nodes/eventutilities/GvBooleanTrigger.h"

#include "vrml/GvTimeFields.h"

RT_DEFINE_TYPE(GvBooleanTrigger, GvTriggerNode)
GV_DEFINE_FIELD_TABLE(GvBooleanTrigger)

GvBooleanTrigger::GvBooleanTrigger()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 0, 1, 1, 0);
    table.addEventIn(L"set_triggerTime", GvSFTime::rtTypeInfo, GvFieldTypeId::SFTime,
                     static_cast<GvEventHandler>(&GvBooleanTrigger::setTriggerTime), 0, 0);
    table.addFieldWithCodes(L"triggerTrue", triggerTrue, GvFieldEntry::kEventOut, 0, -1, -1, 0, -1);
    table.completeCoding();
    addMetadataField(table, metadata);
}

int32_t GvBooleanTrigger::setTriggerTime(GvField* value)
{
    if (rtCast<GvSFTime>(value) == nullptr)
        return 0;
    sendBool(triggerTrue, true);
    return 1;
}
