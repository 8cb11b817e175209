/*
 * Registers the node type and builds its field table; the class adds no fields of its own, so mode
 * and parameter are the base's.
 */
#include "nodes/texturing/GvTextureCoordinateGenerator.h"

RT_DEFINE_TYPE(GvTextureCoordinateGenerator, GvTexCoordGenNode)
GV_DEFINE_FIELD_TABLE(GvTextureCoordinateGenerator)

GvTextureCoordinateGenerator::GvTextureCoordinateGenerator()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"mode", mode, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
}
