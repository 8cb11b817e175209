/*
 * Registers the colour node with alpha and enters its colour list and metadata, without coding
 * data for either.
 */
#include "nodes/geometry/GvColorRGBA.h"

RT_DEFINE_TYPE(GvColorRGBA, GvColorNode)
GV_DEFINE_FIELD_TABLE(GvColorRGBA)

GvColorRGBA::GvColorRGBA()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"color", color, GvFieldEntry::kExposedField);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}
