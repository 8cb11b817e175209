#include "nodes/texturing/GvCompositeTexture2D.h"

RT_DEFINE_ABSTRACT_TYPE(GvCompositeTexture2D, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvCompositeTexture2D)

GvCompositeTexture2D::GvCompositeTexture2D()
{
    setFlag(kStartsSubScene);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
}
