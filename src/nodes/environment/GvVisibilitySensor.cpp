#include "nodes/environment/GvVisibilitySensor.h"

RT_DEFINE_ABSTRACT_TYPE(GvVisibilitySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvVisibilitySensor)

GvVisibilitySensor::GvVisibilitySensor()
{
    setFlag(kListedFirst);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
}
