/*
 * Registers the common base of the colour nodes with a field table that holds just the metadata.
 */
#include "nodes/geometry/GvColorNode.h"

RT_DEFINE_TYPE(GvColorNode, GvGeometricPropertyNode)
GV_DEFINE_FIELD_TABLE(GvColorNode)

GvColorNode::GvColorNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}
