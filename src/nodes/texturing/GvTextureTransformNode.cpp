#include "nodes/texturing/GvTextureTransformNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvTextureTransformNode, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvTextureTransformNode)

GvTextureTransformNode::GvTextureTransformNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}
