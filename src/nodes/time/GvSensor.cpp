#include "nodes/time/GvSensor.h"

#include "traversal/GGvSceneInfoTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvSensor, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvSensor)

GvSensor::GvSensor()
{
    clearFlag(kGrouping);
    enabled.setValue(true);
    enabled.setDefault(true);
    markOutput(isActive);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
}

void GvSensor::setActive(bool active)
{
    // GvSFBool's setter stores, clears the default flag and touches only on a change.
    isActive.setValue(active);
}

int32_t GvSensor::doSceneInfo(GTraversal& traversal)
{
    return addToSceneInfo(traversal);
}

int32_t GvSensor::doGeneric(GTraversal& traversal)
{
    return registerWithBrowser(traversal);
}

bool GvSensor::checkDynamic(PointerHashMap& visited)
{
    setFlag(kDynamic);
    return GvNodeMetadata::checkDynamic(visited);
}

int32_t GvSensor::addToSceneInfo(GTraversal& traversal)
{
    if (auto* collecting = rtCast<GGvSceneInfoTraversal>(&traversal))
        collecting->info().addSensor(this);
    return 0;
}

void GvSensor::markOutput(GvField& field)
{
    field.setFlag(GvField::kReserved);
    field.clearFlag(GvField::kStreamable);
}

bool GvSensor::mayRegister(const GTraversal& traversal) const
{
    return !hasFlag(kRegistered) && traversal.registerNodes && traversal.browser != nullptr;
}

int32_t GvSensor::registerWithBrowser(GTraversal& traversal)
{
    if (mayRegister(traversal))
        traversal.browser->registerNode(this);
    return 1;
}
