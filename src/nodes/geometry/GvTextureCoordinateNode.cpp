/*
 * Defines the abstract base type of texture-coordinate nodes and a field table whose single entry
 * is metadata.
 */
#include "nodes/geometry/GvTextureCoordinateNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvTextureCoordinateNode, GvGeometryAttribute)
GV_DEFINE_FIELD_TABLE(GvTextureCoordinateNode)

GvTextureCoordinateNode::GvTextureCoordinateNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField);
}
