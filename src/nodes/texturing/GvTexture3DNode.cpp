/*
 * Sets up the table entries shared by the volume texture nodes, which derived constructors add
 * through addVolumeFields.
 */
#include "nodes/texturing/GvTexture3DNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvTexture3DNode, GvTexture)
GV_DEFINE_FIELD_TABLE(GvTexture3DNode)

GvTexture3DNode::GvTexture3DNode()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addVolumeFields(table);
}

void GvTexture3DNode::addVolumeFields(GvFieldTableBuilder& table)
{
    addMetadataField(table, metadata);
    // The names repeatS and repeatT lead to the volume flags here, not to the texture base's
    // fields so named.
    table.addField(L"repeatS", volumeRepeatS, GvFieldEntry::kExposedField);
    table.addField(L"repeatT", volumeRepeatT, GvFieldEntry::kExposedField);
    table.addField(L"repeatR", repeatR, GvFieldEntry::kExposedField);
}
