#include "nodes/environment/GvProximitySensor.h"

RT_DEFINE_ABSTRACT_TYPE(GvProximitySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvProximitySensor)

GvProximitySensor::GvProximitySensor()
{
    setFlag(kListedFirst);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
}
