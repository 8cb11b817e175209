#include "nodes/core/GvMetadataSet.h"

RT_DEFINE_TYPE(GvMetadataSet, GvMetadataObject)
GV_DEFINE_FIELD_TABLE(GvMetadataSet)

GvMetadataSet::GvMetadataSet()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addObjectFields(table, *this);
    table.addField(L"value", value, GvFieldEntry::kExposedField);
}

bool GvMetadataSet::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    const bool added = value.addUnique(child);
    value.setDefault(false);
    value.touch();
    return added;
}
