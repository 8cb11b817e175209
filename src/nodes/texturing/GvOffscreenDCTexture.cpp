#include "nodes/texturing/GvOffscreenDCTexture.h"

#include "nodes/texturing/GvImageTexture.h"
#include "traversal/GRenderState.h"
#include "traversal/GTextureParams.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvSFImage.h"

RT_DEFINE_TYPE(GvOffscreenDCTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvOffscreenDCTexture)

namespace {

// Creation flag of a "shared" entry.
constexpr uint32_t kCreateShared = 0x100000;
constexpr int32_t kFormatX8R8G8B8 = 22;
// createDeviceTexture's answer where the back end makes no device-context textures.
constexpr int32_t kNoDeviceTexture = -2;

}  // namespace

GvOffscreenDCTexture::GvOffscreenDCTexture(bool)
{
    setDefaults();
}

GvOffscreenDCTexture::GvOffscreenDCTexture()
{
    setDefaults();
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"repeatS", repeatS, kExposed);
    table.addField(L"repeatT", repeatT, kExposed);
    table.addField(L"pixelWidth", pixelWidth, kExposed);
    table.addField(L"pixelHeight", pixelHeight, kExposed);
    table.addField(L"textureWidth", textureWidth, kExposed);
    table.addField(L"textureHeight", textureHeight, kExposed);
    table.addField(L"mipLevelLOD", mipLevelLOD, kExposed);
    table.addField(L"transparent", transparent, kExposed);
    table.addField(L"parameter", parameter, kExposed);
    table.addField(L"set_priority", setPriority, GvFieldEntry::kEventIn);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"set_lod", setLodIn, GvFieldEntry::kEventIn);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"thumbEnabled", thumbEnabled, kExposed);
    table.addField(L"thumbSize", thumbSize, kExposed);
    table.addField(L"thumbTexture", thumbTexture, kExposed);
    table.addField(L"showThumb", showThumb, kExposed);
    addMetadataField(table, metadata);
}

GvOffscreenDCTexture::~GvOffscreenDCTexture() = default;

void GvOffscreenDCTexture::setDefaults()
{
    markOutput(isLoaded);
    repeatS.setValue(false);
    repeatT.setValue(false);
    for (GvSFInt32* field : {&pixelWidth, &pixelHeight, &textureWidth, &textureHeight, &mipLevelLOD})
        field->setValue(-1);
    thumbEnabled.setValue(true);
    thumbSize.setValue(-1.0f, -1.0f);
}

GvTexture* GvOffscreenDCTexture::thumbnail() const
{
    GvNode* node = thumbTexture.getValue();
    return node != nullptr ? rtCast<GvImageTexture>(node->getEffectiveNode(false)) : nullptr;
}

void GvOffscreenDCTexture::sendNotLoaded()
{
    if (isLoaded.getValue())
        isLoaded.setValue(false);
}

int32_t GvOffscreenDCTexture::createSurfaceTexture(GTraversal& traversal)
{
    GRenderState* state = renderStateOf(traversal);
    uint32_t flags = 0;
    GTextureParams params;
    startParameters(state, flags, params);
    GString value;
    if (findParameter(L"shared", value))
        flags |= kCreateShared;
    freeSurface();
    // Sizes below 1 take the render state's size; none may pass the largest texture.
    int32_t width = pixelWidth.getValue();
    int32_t height = pixelHeight.getValue();
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    if (state != nullptr)
        state->maxTextureSize(maxWidth, maxHeight);
    if (width < 1)
        width = state != nullptr && state->backBufferWidth > 0 ? state->backBufferWidth : kDefaultSide;
    if (height < 1)
        height = state != nullptr && state->backBufferHeight > 0 ? state->backBufferHeight : kDefaultSide;
    if ((maxWidth > 0 && width > maxWidth) || (maxHeight > 0 && height > maxHeight) ||
        int64_t{width} * height > GvSFImage::kMaxPixels)
        return -1;
    // A back end that draws device-context textures makes its own; others leave the memory context.
    if (state != nullptr) {
        const int32_t made = createDeviceTexture(*state, width, height, flags);
        if (made != kNoDeviceTexture)
            return made;
    }
    if (!memoryDC_.create(width, height)) {
        memoryDC_.release();
        return -1;
    }
    surface_.pixels = static_cast<uint32_t*>(memoryDC_.bits);
    surface_.width = width;
    surface_.height = height;
    surface_.dpiX = memoryDC_.dpiX;
    surface_.dpiY = memoryDC_.dpiY;
    creationFlags_ = flags;
    textureFlags |= kApplied;
    sendNotLoaded();
    return 0;
}

int32_t GvOffscreenDCTexture::createDeviceTexture(GRenderState& state, int32_t width, int32_t height, uint32_t flags)
{
    GString formatName;
    const int32_t format = formatParameter(&state, formatName);
    // The back end refuses texture sides past the device's largest.
    const int32_t made = state.deviceTextures().createDCTexture(
        handle, format > 0 ? format : kFormatX8R8G8B8, width, height, textureWidth.getValue(), textureHeight.getValue(),
        transparent.getValue(), flags);
    if (made < 0)
        return kNoDeviceTexture;
    if (made > 0) {
        takeCreatedTexture(flags);
        if (mipLevelLOD.getValue() >= 0)
            setLod(mipLevelLOD.getValue());
    }
    sendNotLoaded();
    return made > 0 ? 0 : -1;
}

int32_t GvOffscreenDCTexture::load(GTraversal& traversal)
{
    if (GvTexture* shown = thumbnail()) {
        if (!shown->isApplied())
            shown->load(traversal);
        if (showThumb.getValue() && shown->handle.isValid())
            return 0;
    }
    return createSurfaceTexture(traversal);
}

int32_t GvOffscreenDCTexture::apply(GTraversal& traversal)
{
    if (GvTexture* shown = thumbnail(); shown != nullptr && showThumb.getValue())
        return shown->apply(traversal);
    if (handle.isValid())
        return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(),
                                  (textureFlags & kAlphaBlends) != 0,
                                  (traversal.materialFlags & kMaterialTransparent) != 0);
    sendNotLoaded();
    return 0;
}

int32_t GvOffscreenDCTexture::doRender(GTraversal& traversal)
{
    if (!(isApplied() && handle.isValid()))
        load(traversal);
    return 0;
}

int32_t GvOffscreenDCTexture::fieldChanged(GvField* field)
{
    if (field == &setUnload) {
        if (setUnload.getValue()) {
            freeSurface();
            textureFlags &= ~kApplied;
            handle.release();
            sendNotLoaded();
        }
        return 0;
    }
    if (field == &setLodIn) {
        setLod(setLodIn.getValue());
        return 0;
    }
    if (field == &setPriority)
        return GvTexture::fieldChanged(field);
    if (field == &showThumb || field == &thumbEnabled || field == &thumbTexture)
        setRedraw();
    // Sizes, format and parameters take effect at the next creation.
    return 0;
}
