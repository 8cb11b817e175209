#include "nodes/core/GvMetadataBoolean.h"

RT_DEFINE_TYPE(GvMetadataBoolean, GvMetadataObject)
GV_DEFINE_FIELD_TABLE(GvMetadataBoolean)

GvMetadataBoolean::GvMetadataBoolean()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addObjectFields(table, *this);
    table.addField(L"value", value, GvFieldEntry::kExposedField);
}
