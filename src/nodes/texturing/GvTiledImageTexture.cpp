#include "nodes/texturing/GvTiledImageTexture.h"

#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvTiledImageTexture, GvImageTexture)
GV_DEFINE_FIELD_TABLE(GvTiledImageTexture)

GvTiledImageTexture::GvTiledImageTexture()
{
    markOutput(tileSize);
    markOutput(size);
    markOutput(aspect);
    // Tiles meet edge to edge: the texture never wraps, and the fields are not in the table.
    repeatS.setValue(false);
    repeatT.setValue(false);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
    table.addField(L"maxTileSize", maxTileSize, GvFieldEntry::kExposedField);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    table.addField(L"tileSize", tileSize, GvFieldEntry::kEventOut);
    table.addField(L"size", size, GvFieldEntry::kEventOut);
    table.addField(L"aspect", aspect, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
}

GvTiledImageTexture::~GvTiledImageTexture() = default;
