#include "nodes/eventutilities/GvBooleanFilter.h"

RT_DEFINE_TYPE(GvBooleanFilter, GvTriggerNode)
GV_DEFINE_FIELD_TABLE(GvBooleanFilter)

GvBooleanFilter::GvBooleanFilter()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 0, 1, 3, 0);
    table.addEventIn(L"set_boolean", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvBooleanFilter::setBoolean), 0, 0);
    table.addFieldWithCodes(L"inputTrue", inputTrue, GvFieldEntry::kEventOut, 0, -1, -1, 0, -1);
    table.addFieldWithCodes(L"inputFalse", inputFalse, GvFieldEntry::kEventOut, 0, -1, -1, 1, -1);
    table.addFieldWithCodes(L"inputNegate", inputNegate, GvFieldEntry::kEventOut, 0, -1, -1, 2, -1);
    table.completeCoding();
    addMetadataField(table, metadata);
}

int32_t GvBooleanFilter::setBoolean(GvField* value)
{
    bool flag = false;
    if (!boolOf(value, flag))
        return 0;
    if (flag)
        sendBool(inputTrue, true);
    else
        sendBool(inputFalse, false);
    sendBool(inputNegate, !flag);
    return 1;
}
