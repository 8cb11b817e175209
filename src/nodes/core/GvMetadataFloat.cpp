#include "nodes/core/GvMetadataFloat.h"

RT_DEFINE_TYPE(GvMetadataFloat, GvMetadataObject)
GV_DEFINE_FIELD_TABLE(GvMetadataFloat)

GvMetadataFloat::GvMetadataFloat()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addObjectFields(table, *this);
    table.addField(L"value", value, GvFieldEntry::kExposedField);
}
