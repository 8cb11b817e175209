#include "nodes/texturing/GvComposedTexture3D.h"

#include "vrml/GvMetadataObject.h"

RT_DEFINE_TYPE(GvComposedTexture3D, GvTexture3DNode)
GV_DEFINE_FIELD_TABLE(GvComposedTexture3D)

GvComposedTexture3D::GvComposedTexture3D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addVolumeFields(table);
    table.addField(L"texture", texture, GvFieldEntry::kExposedField);
}

bool GvComposedTexture3D::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvTexture3DNode::addChild(child);
    texture.append(child);
    texture.touch();
    return true;
}
