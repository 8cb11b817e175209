/*
 * Registers the fields of a gesture record as event outputs, beside the metadata, so a scene reads
 * them but does not set them. The node does no work of its own when a field changes or in the
 * generic traversal.
 */
#include "nodes/keydevicesensor/GvGuesture.h"

RT_DEFINE_TYPE(GvGuesture, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvGuesture)

GvGuesture::GvGuesture()
{
    clearFlag(kGrouping);
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"type", type, kOut);
    table.addField(L"state", state, kOut);
    table.addField(L"data", data, kOut);
    table.addField(L"clientPosition", clientPosition, kOut);
    table.addField(L"position", position, kOut);
    table.addField(L"tapCount", tapCount, kOut);
}

int32_t GvGuesture::doSceneInfo(GTraversal& traversal)
{
    // Scene-info traversal is passed on to doPath, and its result is returned.
    return doPath(traversal);
}

int32_t GvGuesture::doGeneric(GTraversal&)
{
    return 0;
}

int32_t GvGuesture::fieldChanged(GvField*)
{
    return 0;
}
