#include "nodes/texturing/GvGeneratedCubeMapTexture.h"

RT_DEFINE_TYPE(GvGeneratedCubeMapTexture, GvEnvironmentTextureNode)
GV_DEFINE_FIELD_TABLE(GvGeneratedCubeMapTexture)

GvGeneratedCubeMapTexture::GvGeneratedCubeMapTexture()
{
    size.setValue(128);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"update", update, GvFieldEntry::kExposedField);
    table.addField(L"size", size, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
}
