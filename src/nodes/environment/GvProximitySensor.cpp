#include "nodes/environment/GvProximitySensor.h"

RT_DEFINE_ABSTRACT_TYPE(GvProximitySensor, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvProximitySensor)

GvProximitySensor::GvProximitySensor()
{
    setFlag(kListedFirst);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}
