#include "nodes/texturing/GvPixelTexture.h"

RT_DEFINE_TYPE(GvPixelTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvPixelTexture)

GvPixelTexture::GvPixelTexture()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"image", image, GvFieldEntry::kExposedField);
    table.addField(L"repeatS", repeatS, GvFieldEntry::kExposedField);
    table.addField(L"repeatT", repeatT, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
}
