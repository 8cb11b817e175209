#include "nodes/sound/GvAudioNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvAudioNode, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvAudioNode)

GvAudioNode::GvAudioNode()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}
