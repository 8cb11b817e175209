#include "nodes/texturing/GvImageCubeMapTexture.h"

RT_DEFINE_TYPE(GvImageCubeMapTexture, GvEnvironmentTextureNode)
GV_DEFINE_FIELD_TABLE(GvImageCubeMapTexture)

GvImageCubeMapTexture::GvImageCubeMapTexture()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
}
