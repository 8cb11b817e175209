#include "nodes/pointingdevicesensor/GvGeometrySensor.h"

RT_DEFINE_ABSTRACT_TYPE(GvGeometrySensor, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvGeometrySensor)

GvGeometrySensor::GvGeometrySensor()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

int32_t GvGeometrySensor::push(GTraversal&, GvNode&)
{
    return 0;
}
