#include "nodes/texturing/GvTexture.h"

#include "traversal/GRenderTraversal.h"

RT_DEFINE_ABSTRACT_TYPE(GvTexture, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvTexture)

GvTexture::GvTexture()
{
    repeatS.setValue(true);
    repeatT.setValue(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addTextureFields(table);
}

void GvTexture::addTextureFields(GvFieldTableBuilder& table)
{
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    addMetadataField(table, metadata);
}

int32_t GvTexture::load(GTraversal&)
{
    textureFlags |= kApplied;
    return 0;
}

int32_t GvTexture::apply(GTraversal&)
{
    return 0;
}

int32_t GvTexture::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render != nullptr && !render->applyTextures && !isApplied())
        return load(traversal);
    return 0;
}

int32_t GvTexture::fieldChanged(GvField* field)
{
    if (isOutput(field))
        return 0;
    textureFlags &= ~kApplied;
    setRedraw();
    return setChanged();
}

void GvTexture::deviceLost(GRenderState*)
{
    textureFlags &= ~kApplied;
}

void GvTexture::releaseResources(GRenderState*)
{
    textureFlags &= ~kApplied;
}
