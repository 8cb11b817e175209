/*
 * Registers the touch data as outputs beside the metadata field and adds almost no behaviour. A
 * scene-info walk is handed on to doPath, while generic walks and field changes do nothing and
 * answer 0.
 */
#include "nodes/keydevicesensor/GvTouch.h"

RT_DEFINE_TYPE(GvTouch, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvTouch)

GvTouch::GvTouch()
{
    clearFlag(kGrouping);
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"type", type, kOut);
    table.addField(L"id", id, kOut);
    table.addField(L"time", time, kOut);
    table.addField(L"clientPosition", clientPosition, kOut);
    table.addField(L"clientPreviousPosition", clientPreviousPosition, kOut);
    table.addField(L"position", position, kOut);
    table.addField(L"previousPosition", previousPosition, kOut);
    table.addField(L"tapCount", tapCount, kOut);
}

int32_t GvTouch::doSceneInfo(GTraversal& traversal)
{
    return doPath(traversal);
}

int32_t GvTouch::doGeneric(GTraversal&)
{
    return 0;
}

// Storing a new value here triggers no further work in the node.
int32_t GvTouch::fieldChanged(GvField*)
{
    return 0;
}
