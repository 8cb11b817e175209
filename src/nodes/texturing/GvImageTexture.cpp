#include "nodes/texturing/GvImageTexture.h"

RT_DEFINE_TYPE(GvImageTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvImageTexture)

GvImageTexture::GvImageTexture()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
    table.addField(L"repeatS", repeatS, GvFieldEntry::kExposedField);
    table.addField(L"repeatT", repeatT, GvFieldEntry::kExposedField);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}
