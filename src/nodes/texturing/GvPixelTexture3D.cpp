#include "nodes/texturing/GvPixelTexture3D.h"

RT_DEFINE_TYPE(GvPixelTexture3D, GvTexture3DNode)
GV_DEFINE_FIELD_TABLE(GvPixelTexture3D)

GvPixelTexture3D::GvPixelTexture3D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addVolumeFields(table);
    table.addField(L"image", image, GvFieldEntry::kExposedField);
}
