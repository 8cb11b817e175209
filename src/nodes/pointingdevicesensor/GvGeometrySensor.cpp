#include "nodes/pointingdevicesensor/GvGeometrySensor.h"

RT_DEFINE_ABSTRACT_TYPE(GvGeometrySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvGeometrySensor)

GvGeometrySensor::GvGeometrySensor()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
}

int32_t GvGeometrySensor::push(GTraversal&, GvNode&)
{
    return 0;
}
