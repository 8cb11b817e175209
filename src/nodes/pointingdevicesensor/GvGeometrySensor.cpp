#include "nodes/pointingdevicesensor/GvGeometrySensor.h"

#include "traversal/GTraversal.h"
#include "traversal/GvWWWAnchorElement.h"

RT_DEFINE_ABSTRACT_TYPE(GvGeometrySensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvGeometrySensor)

GvGeometrySensor::GvGeometrySensor()
{
    markOutput(isOver);
    markOutput(hitPoint);
    markOutput(hitNormal);
    markOutput(hitTexCoord);
    markOutput(touchTime);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"description", description, GvFieldEntry::kExposedField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    table.addField(L"isOver", isOver, GvFieldEntry::kEventOut);
}

int32_t GvGeometrySensor::push(GTraversal& traversal, GvNode&)
{
    auto* element = traversal.allocateElement<GvWWWAnchorElement>();
    if (element == nullptr)
        return 1;
    element->node = this;
    traversal.pushAttribute(GvWWWAnchorElement::stackIndex(), element);
    return 0;
}
