#include "nodes/core/GvMetadataDouble.h"

RT_DEFINE_TYPE(GvMetadataDouble, GvMetadataObject)
GV_DEFINE_FIELD_TABLE(GvMetadataDouble)

GvMetadataDouble::GvMetadataDouble()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addObjectFields(table, *this);
    table.addField(L"value", value, GvFieldEntry::kExposedField);
}
