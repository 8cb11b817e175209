/*
 * Sets up what layer nodes share: a pickable flag that starts true and a viewport, both registered
 * as exposed fields beside the metadata.
 */
#include "nodes/layering/GvLayerNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvLayerNode, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvLayerNode)

GvLayerNode::GvLayerNode()
{
    isPickable.setValue(true);
    isPickable.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"isPickable", isPickable, GvFieldEntry::kExposedField);
    table.addField(L"viewport", viewport, GvFieldEntry::kExposedField);
}
