#include "nodes/layering/GvLayer3D.h"

RT_DEFINE_ABSTRACT_TYPE(GvLayer3D, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvLayer3D)

GvLayer3D::GvLayer3D()
{
    setFlag(kStartsSubScene);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
}
