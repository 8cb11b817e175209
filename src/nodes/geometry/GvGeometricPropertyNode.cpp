#include "nodes/geometry/GvGeometricPropertyNode.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_ABSTRACT_TYPE(GvGeometricPropertyNode, GvNode)
GV_DEFINE_FIELD_TABLE(GvGeometricPropertyNode)

GvGeometricPropertyNode::GvGeometricPropertyNode()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}

bool GvGeometricPropertyNode::addChild(GvNode*)
{
    return false;
}
