#include "nodes/core/GvEvent.h"

RT_DEFINE_TYPE(GvEvent, GvNode)
GV_DEFINE_FIELD_TABLE(GvEvent)

GvEvent::GvEvent()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"type", type, GvFieldEntry::kEventOut);
    table.addField(L"button", button, GvFieldEntry::kEventOut);
    table.addField(L"keyCode", keyCode, GvFieldEntry::kEventOut);
    table.addField(L"position", position, GvFieldEntry::kEventOut);
    table.addField(L"time", time, GvFieldEntry::kEventOut);
}
