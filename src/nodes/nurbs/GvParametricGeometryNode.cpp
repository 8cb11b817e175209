/*
 * Defines the abstract type with its field table, where the constructor enters metadata as its one
 * field.
 */
#include "nodes/nurbs/GvParametricGeometryNode.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_ABSTRACT_TYPE(GvParametricGeometryNode, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvParametricGeometryNode)

GvParametricGeometryNode::GvParametricGeometryNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}
