#include "nodes/texturing/GvBufferTexture.h"

#include <algorithm>
#include <cstring>

#include "base/GCodeTable.h"
#include "media/GImageBuffer.h"
#include "traversal/GRenderState.h"
#include "traversal/GTextureParams.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvSFImage.h"

RT_DEFINE_TYPE(GvBufferTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvBufferTexture)

namespace {

// Creation flags of an empty buffer texture: no mip-maps, animated.
constexpr uint32_t kBufferCreation = 0x300;

}  // namespace

GvBufferTexture::GvBufferTexture()
{
    markOutput(isLoaded);
    repeatS.setValue(false);
    repeatT.setValue(false);
    format.setValue(L"X8R8G8B8");
    pixelWidth.setValue(128);
    pixelHeight.setValue(128);
    levels.setValue(1);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"repeatS", repeatS, kExposed);
    table.addField(L"repeatT", repeatT, kExposed);
    table.addField(L"format", format, kExposed);
    table.addField(L"pixelWidth", pixelWidth, kExposed);
    table.addField(L"pixelHeight", pixelHeight, kExposed);
    table.addField(L"levels", levels, kExposed);
    table.addField(L"parameter", parameter, kExposed);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"set_lod", setLodIn, GvFieldEntry::kEventIn);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kTimeDependentClass;
}

GvBufferTexture::~GvBufferTexture() = default;

HRESULT GvBufferTexture::QueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == IID_IBufferTexture) {
        *object = static_cast<IBufferTexture*>(&interface_);
        AddRef();
        return S_OK;
    }
    return GvTexture::QueryInterface(iid, object);
}

int32_t GvBufferTexture::createBufferTexture(GTraversal& traversal)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return -1;
    const int32_t width = pixelWidth.getValue();
    const int32_t height = pixelHeight.getValue();
    uint32_t flags = kBufferCreation;
    GTextureParams params;
    startParameters(state, flags, params);
    int32_t code = codeTableFind(pixelFormatNames, format.getValue().text());
    GString name;
    if (const int32_t parameterCode = formatParameter(state, name); parameterCode > 0)
        code = parameterCode;
    const int32_t bytes = code > 0 ? bytesPerPixelOfFormat(code) : 0;
    parameterChanged_ = false;
    ++creations_;
    const bool sized = width >= 1 && height >= 1 && int64_t{width} * height <= GvSFImage::kMaxPixels;
    if (bytes < 1 || !sized) {
        textureFlags &= ~kApplied;
        releaseBuffer();
        if (isLoaded.getValue())
            isLoaded.setValue(false);
        return -1;
    }
    std::vector<uint8_t> empty(size_t(width) * size_t(height) * size_t(bytes), 0);
    const int32_t made = setFromPixels(traversal, code, width, height, bytes, empty.data(), flags, params);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (made >= 1) {
            pixels_ = std::move(empty);
            bufferWidth_ = width;
            bufferHeight_ = height;
            bufferFormat_ = code;
            bytesPerPixel_ = bytes;
        } else {
            pixels_.clear();
            bufferWidth_ = bufferHeight_ = bufferFormat_ = bytesPerPixel_ = 0;
        }
        written_ = false;
    }
    textureFlags = made >= 1 ? textureFlags | kApplied : textureFlags & ~kApplied;
    if (isLoaded.getValue())
        isLoaded.setValue(false);
    return made >= 1 ? made : -1;
}

int32_t GvBufferTexture::load(GTraversal& traversal)
{
    return createBufferTexture(traversal);
}

void GvBufferTexture::uploadWrites(GTraversal& traversal)
{
    std::vector<uint8_t> copy;
    int32_t width = 0;
    int32_t height = 0;
    int32_t code = 0;
    int32_t bytes = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!written_)
            return;
        written_ = false;
        copy = pixels_;
        width = bufferWidth_;
        height = bufferHeight_;
        code = bufferFormat_;
        bytes = bytesPerPixel_;
    }
    GRenderState* state = renderStateOf(traversal);
    uint32_t flags = kBufferCreation;
    GTextureParams params;
    startParameters(state, flags, params);
    setFromPixels(traversal, code, width, height, bytes, copy.data(), flags, params);
}

int32_t GvBufferTexture::apply(GTraversal& traversal)
{
    takeResize();
    bool recreate = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        recreate = parameterChanged_;
    }
    if (handle.isValid() && !recreate) {
        updateCount_.store(0);
        uploadWrites(traversal);
    } else {
        load(traversal);
    }
    if (!handle.isValid())
        return 0;
    return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                              (traversal.materialFlags & kMaterialTransparent) != 0);
}

int32_t GvBufferTexture::doRender(GTraversal& traversal)
{
    if (!(isApplied() && handle.isValid()))
        load(traversal);
    return 0;
}

int32_t GvBufferTexture::tick(double)
{
    if (updateCount_.exchange(0) < 1)
        return 0;
    setRedraw();
    return 1;
}

void GvBufferTexture::releaseBuffer()
{
    std::lock_guard<std::mutex> hold(lock_);
    pixels_.clear();
    pixels_.shrink_to_fit();
    bufferWidth_ = bufferHeight_ = bufferFormat_ = bytesPerPixel_ = 0;
    written_ = false;
}

void GvBufferTexture::deviceLost(GRenderState* renderState)
{
    releaseBuffer();
    updateCount_.store(0);
    GvTexture::deviceLost(renderState);
}

void GvBufferTexture::releaseResources(GRenderState* renderState)
{
    releaseBuffer();
    updateCount_.store(0);
    GvTexture::releaseResources(renderState);
}

void GvBufferTexture::takeResize()
{
    std::unique_ptr<Resize> asked;
    {
        std::lock_guard<std::mutex> hold(lock_);
        asked = std::move(resize_);
    }
    if (!asked)
        return;
    pixelWidth.setValue(asked->width);
    pixelHeight.setValue(asked->height);
    levels.setValue(asked->levels);
    if (asked->format >= 1)
        if (const wchar_t* name = codeTableLookup(pixelFormatNames, asked->format))
            format.setValue(name);
}

int32_t GvBufferTexture::fieldChanged(GvField* field)
{
    if (field == &isLoaded || field == &isFlipped || field == &pixelWidth || field == &pixelHeight ||
        field == &levels)
        return 0;
    if (field == &setUnload) {
        if (setUnload.getValue()) {
            textureFlags &= ~kApplied;
            handle.release();
            releaseBuffer();
            updateCount_.store(0);
        }
        return 0;
    }
    if (field == &setLodIn) {
        setLod(setLodIn.getValue());
        return 0;
    }
    if (field == &parameter) {
        std::lock_guard<std::mutex> hold(lock_);
        parameterChanged_ = true;
        return 0;
    }
    // Format, wrap and metadata changes take effect at the next creation.
    return setChanged();
}

void GvBufferTexture::copyIn(int32_t width, int32_t height, const void* pixels, int32_t pitch)
{
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel_);
    const size_t targetPitch = size_t(bufferWidth_) * size_t(bytesPerPixel_);
    const auto* from = static_cast<const uint8_t*>(pixels);
    const size_t step = pitch == 0 ? rowBytes : size_t(std::abs(pitch));
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(pixels_.data() + size_t(row) * targetPitch, from + size_t(row) * step,
                    std::min(rowBytes, step));
    written_ = true;
}

HRESULT GvBufferTexture::Interface::GetTypeInfoCount(uint32_t* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT GvBufferTexture::Interface::resize(int32_t width, int32_t height, int32_t levels, int32_t format, int32_t)
{
    // The fields are set on the frame thread; OpenGL has no device texture of its own to resize here.
    std::lock_guard<std::mutex> hold(owner_.lock_);
    owner_.resize_ = std::make_unique<Resize>(Resize{width, height, levels, format});
    return S_FALSE;
}

HRESULT GvBufferTexture::Interface::getDesc(int32_t* width, int32_t* height, int32_t* levels, int32_t* format)
{
    std::lock_guard<std::mutex> hold(owner_.lock_);
    if (owner_.pixels_.empty())
        return E_POINTER;
    if (width != nullptr)
        *width = owner_.bufferWidth_;
    if (height != nullptr)
        *height = owner_.bufferHeight_;
    if (levels != nullptr)
        *levels = 1;
    if (format != nullptr)
        *format = owner_.bufferFormat_;
    return S_OK;
}

HRESULT GvBufferTexture::Interface::hasTexture(int32_t* value)
{
    std::lock_guard<std::mutex> hold(owner_.lock_);
    const bool has = !owner_.pixels_.empty();
    if (value != nullptr)
        *value = has ? 1 : 0;
    return has ? S_OK : E_POINTER;
}

HRESULT GvBufferTexture::Interface::writeLevel(int32_t level, int32_t, const void* pixels, int32_t pitch)
{
    if (pixels == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(owner_.lock_);
    if (owner_.pixels_.empty())
        return E_FAIL;
    if (level != 0)
        return E_INVALIDARG;
    owner_.copyIn(owner_.bufferWidth_, owner_.bufferHeight_, pixels, pitch);
    owner_.updateCount_.fetch_add(1);
    return S_OK;
}

HRESULT GvBufferTexture::Interface::writeRect(int32_t width, int32_t height, int32_t level, int32_t, int32_t,
                                              const void* pixels, int32_t pitch)
{
    if (pixels == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(owner_.lock_);
    if (owner_.pixels_.empty())
        return E_POINTER;
    // Only the one level the buffer holds, and nothing outside it.
    if (level != 0 || width < 1 || height < 1 || width > owner_.bufferWidth_ || height > owner_.bufferHeight_)
        return E_INVALIDARG;
    owner_.copyIn(width, height, pixels, pitch);
    owner_.updateCount_.fetch_add(1);
    return S_OK;
}

HRESULT GvBufferTexture::Interface::getDeviceTexture(IUnknown** texture)
{
    if (texture != nullptr)
        *texture = nullptr;
    return E_POINTER;
}
