#include "nodes/pointingdevicesensor/GvGeometrySensor.h"

#include "vrml/GTraversal.h"
#include "vrml/GvWWWAnchorElement.h"

RT_DEFINE_ABSTRACT_TYPE(GvGeometrySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvGeometrySensor)

GvGeometrySensor::GvGeometrySensor()
{
    clearFlag(kGrouping);
    for (GvField* output : {static_cast<GvField*>(&isOver), static_cast<GvField*>(&hitPoint),
                            static_cast<GvField*>(&hitNormal), static_cast<GvField*>(&hitTexCoord),
                            static_cast<GvField*>(&touchTime)})
        markOutput(*output);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"description", description, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    table.addField(L"isOver", isOver, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
}

int32_t GvGeometrySensor::doGeneric(GTraversal&)
{
    return enabled.getValue() ? 1 : 0;
}

int32_t GvGeometrySensor::doRender(GTraversal&)
{
    return 0;
}

bool GvGeometrySensor::needsHitInfo() const
{
    return true;
}

int32_t GvGeometrySensor::pushSensor(GTraversal& traversal, GvNode& group)
{
    // A disabled sensor lets picks pass to the sensors of enclosing groups.
    if (!enabled.getValue())
        return 0;
    auto* element = traversal.allocateElement<GvWWWAnchorElement>();
    if (element == nullptr)
        return 1;
    element->node = this;
    element->group = &group;
    traversal.pushAttribute(GvWWWAnchorElement::stackIndex(), element);
    return 1;
}
