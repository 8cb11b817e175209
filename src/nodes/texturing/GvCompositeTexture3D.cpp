#include "nodes/texturing/GvCompositeTexture3D.h"

RT_DEFINE_ABSTRACT_TYPE(GvCompositeTexture3D, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvCompositeTexture3D)

GvCompositeTexture3D::GvCompositeTexture3D()
{
    setFlag(kStartsSubScene);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
}
