#include "nodes/core/GvMetadataString.h"

RT_DEFINE_TYPE(GvMetadataString, GvMetadataObject)
GV_DEFINE_FIELD_TABLE(GvMetadataString)

GvMetadataString::GvMetadataString()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addObjectFields(table, *this);
    table.addField(L"value", value, GvFieldEntry::kExposedField);
}
