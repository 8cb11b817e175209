#include "nodes/environment/GvProximitySensor.h"

#include "vrml/GvBrowserServices.h"

RT_DEFINE_ABSTRACT_TYPE(GvProximitySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvProximitySensor)

GvProximitySensor::GvProximitySensor()
{
    setFlag(kListedFirst);
    markOutput(exitTime);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    table.addField(L"exitTime", exitTime, GvFieldEntry::kEventOut);
}

bool GvProximitySensor::markFrame(bool held)
{
    frameReached = 1;
    frameHeld = held ? 1 : 0;
    if (!held || isActive.getValue())
        return false;
    setActive(true);
    if (GvBrowserServices* browser = getBrowser())
        browser->addActiveSensor(this);
    return true;
}
