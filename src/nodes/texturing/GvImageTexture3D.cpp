#include "nodes/texturing/GvImageTexture3D.h"

RT_DEFINE_TYPE(GvImageTexture3D, GvTexture3DNode)
GV_DEFINE_FIELD_TABLE(GvImageTexture3D)

GvImageTexture3D::GvImageTexture3D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addVolumeFields(table);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
}
