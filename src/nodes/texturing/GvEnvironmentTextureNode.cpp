/*
 * Registers the abstract cube-map texture base and fills its field table with the inherited
 * metadata field.
 */
#include "nodes/texturing/GvEnvironmentTextureNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvEnvironmentTextureNode, GvTexture)
GV_DEFINE_FIELD_TABLE(GvEnvironmentTextureNode)

GvEnvironmentTextureNode::GvEnvironmentTextureNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}
