#include "nodes/layering/GvLayer2D.h"

RT_DEFINE_ABSTRACT_TYPE(GvLayer2D, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvLayer2D)

GvLayer2D::GvLayer2D()
{
    setFlag(kStartsSubScene);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
}
