#include "nodes/environment/GvVisibilitySensor.h"

#include "vrml/GvBrowserServices.h"

RT_DEFINE_ABSTRACT_TYPE(GvVisibilitySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvVisibilitySensor)

GvVisibilitySensor::GvVisibilitySensor()
{
    setFlag(kListedFirst);
    markOutput(exitTime);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    table.addField(L"exitTime", exitTime, GvFieldEntry::kEventOut);
}

bool GvVisibilitySensor::markFrame(bool held)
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
