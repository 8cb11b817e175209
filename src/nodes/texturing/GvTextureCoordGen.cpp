/*
 * Registers the node type and builds its field table; mode and parameter are inherited, so the
 * entries point at base-class members.
 */
#include "nodes/texturing/GvTextureCoordGen.h"

RT_DEFINE_TYPE(GvTextureCoordGen, GvTexCoordGenNode)
GV_DEFINE_FIELD_TABLE(GvTextureCoordGen)

GvTextureCoordGen::GvTextureCoordGen()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"mode", mode, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
}
