#include "nodes/texturing/GvPixelTexture.h"

#include "traversal/GRenderTraversal.h"
#include "traversal/GTexture.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvPixelTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvPixelTexture)

GvPixelTexture::GvPixelTexture()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"image", image, GvFieldEntry::kExposedField);
    table.addField(L"repeatS", repeatS, GvFieldEntry::kExposedField);
    table.addField(L"repeatT", repeatT, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
}

int32_t GvPixelTexture::load(GTraversal& traversal)
{
    return setFromImage(traversal, image);
}

int32_t GvPixelTexture::apply(GTraversal& traversal)
{
    const bool transparent = (traversal.materialFlags & kMaterialTransparent) != 0;
    if (handle.isValid())
        return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                                  transparent);
    const int32_t loaded = isApplied() ? 0 : load(traversal);
    const int32_t applied = applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(),
                                               (textureFlags & kAlphaBlends) != 0, transparent);
    return loaded >= 1 && applied > 0 ? applied | kResultLoadedNow : applied;
}

int32_t GvPixelTexture::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render != nullptr && !render->applyTextures && !(isApplied() && handle.isValid()))
        return load(traversal);
    return 0;
}

int32_t GvPixelTexture::fieldChanged(GvField* field)
{
    if (field == &image) {
        setRedraw();
        textureFlags &= ~kApplied;
        const GTexture* texture = handle.texture();
        if (texture != nullptr && (texture->usedWidth != image.getWidth() || texture->usedHeight != image.getHeight()))
            handle.release();
        return setChanged();
    }
    if (field == &parameter) {
        setRedraw();
        textureFlags &= ~kApplied;
        handle.release();
        return setChanged();
    }
    return GvTexture::fieldChanged(field);
}
