#include "nodes/core/GvMetadataInteger.h"

RT_DEFINE_TYPE(GvMetadataInteger, GvMetadataObject)
GV_DEFINE_FIELD_TABLE(GvMetadataInteger)

GvMetadataInteger::GvMetadataInteger()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addObjectFields(table, *this);
    table.addField(L"value", value, GvFieldEntry::kExposedField);
}
