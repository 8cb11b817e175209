/*
 * Gives a texture whose pixels outside callers write through a COM interface while the render
 * traversal brings them to the device. The storage is either a writable device texture or, where
 * none can be made, a memory buffer that is uploaded after writes. load creates the storage; apply
 * takes up resizes, replaced textures and pending writes, then binds. Interface calls work on the
 * storage under lock_ or through a shared pointer, and leave marks and an atomic count behind.
 * tick turns the count into a redraw, and the next apply acts on the marks.
 */
#include "nodes/texturing/GvBufferTexture.h"

#include <algorithm>
#include <cstring>

#include "base/GCodeTable.h"
#include "media/image/GImageBuffer.h"
#include "traversal/GRenderState.h"
#include "traversal/GTextureParams.h"
#include "traversal/GWritableTexture.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvSFImage.h"

RT_DEFINE_TYPE(GvBufferTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvBufferTexture)

namespace {

// Creation flags of an empty buffer texture: no mip-maps, animated.
constexpr uint32_t kBufferCreation = 0x300;
// A fresh device texture is blue with alpha 0.
constexpr uint32_t kEmptyTexel = 0x000000FFu;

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
    // The flag belongs to the class's table and not to the instance, so it is set only while that
    // table is being registered.
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kTimeDependentClass;
}

GvBufferTexture::~GvBufferTexture() = default;

HRESULT GvBufferTexture::QueryInterface(REFIID iid, void** object)
{
    // The interface is a member of the node, so the reference taken for the caller is one on the
    // node itself.
    if (object != nullptr && iid == IID_IBufferTexture) {
        *object = static_cast<IBufferTexture*>(&interface_);
        AddRef();
        return S_OK;
    }
    return GvTexture::QueryInterface(iid, object);
}

// Makes the storage anew from the fields: a device texture first, else a zeroed buffer uploaded
// through setFromPixels. Earlier writes are lost in both cases, and isLoaded goes back to false. A
// positive answer is success; -1 means no render state, a refused format or size, or a failed
// upload.
int32_t GvBufferTexture::createBufferTexture(GTraversal& traversal)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return -1;
    // A resize asked before the first texture sets the size it is made with.
    takeResize();
    const int32_t width = pixelWidth.getValue();
    const int32_t height = pixelHeight.getValue();
    uint32_t flags = kBufferCreation;
    GTextureParams params;
    startParameters(state, flags, params);
    int32_t code = codeTableFind(pixelFormatNames, format.getValue().text());
    GString name;
    // A positive code from formatParameter replaces the one of the format field. A code of 0 or
    // less gives 0 bytes per pixel and is refused below.
    if (const int32_t parameterCode = formatParameter(state, name); parameterCode > 0)
        code = parameterCode;
    const int32_t bytes = code > 0 ? bytesPerPixelOfFormat(code) : 0;
    parameterChanged_ = false;
    ++creations_;
    // The product is taken in 64 bits: 65536 by 65536 is 4294967296, which does not fit 32 bits
    // and could otherwise slip under the limit.
    const bool sized = width >= 1 && height >= 1 && int64_t{width} * height <= GvSFImage::kMaxPixels;
    if (bytes < 1 || !sized) {
        // With the applied flag gone, doRender tries the creation again at the next render.
        textureFlags &= ~kApplied;
        releaseBuffer();
        if (isLoaded.getValue())
            isLoaded.setValue(false);
        return -1;
    }
    if (state->deviceTextures().createEmptyTexture(handle, code, width, height, levels.getValue(), flags,
                                                   kEmptyTexel)) {
        // Fetched before lock_ is taken, so interface callers do not wait for this call.
        std::shared_ptr<GWritableTexture> made = state->deviceTextures().writableTexture(handle);
        {
            std::lock_guard<std::mutex> hold(lock_);
            deviceTexture_ = std::move(made);
            adoptPending_ = false;
            deviceTextureLost_ = false;
            // The interface methods take a non-empty pixels_ as the sign of buffer storage, so it
            // must be empty beside a device texture.
            pixels_.clear();
            bufferWidth_ = bufferHeight_ = bufferFormat_ = bytesPerPixel_ = 0;
            written_ = false;
        }
        takeCreatedTexture(flags);
        if (isLoaded.getValue())
            isLoaded.setValue(false);
        return 1;
    }
    // For the default 128 by 128 X8R8G8B8 this is 128 * 128 * 4 = 65536 bytes.
    std::vector<uint8_t> empty(size_t(width) * size_t(height) * size_t(bytes), 0);
    const int32_t made = setFromPixels(traversal, code, width, height, bytes, empty.data(), flags, params);
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The buffer is kept only after a successful upload. Otherwise it stays empty, and
        // interface writes then fail instead of filling memory that nothing shows.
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
        deviceTexture_.reset();
        adoptPending_ = false;
        deviceTextureLost_ = false;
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

// Copies the buffer under the lock and uploads the copy outside it, so a writer waits for the copy
// but not for the device. The mark is cleared together with the copy: a write that arrives during
// the upload sets it again and goes up at the next apply.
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

// Takes one of three ways before binding: adopt the texture a resize made, upload pending writes
// into the existing one, or create anew. Creation is also the fallback when the adoption fails.
int32_t GvBufferTexture::apply(GTraversal& traversal)
{
    // load would take a pending resize by itself, but the adopting branch does not, so the fields
    // are brought up to date here.
    takeResize();
    bool recreate = false;
    std::shared_ptr<GWritableTexture> resized;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Changed parameters or a lost texture call for a full creation, even when a resized
        // texture waits to be adopted.
        recreate = parameterChanged_ || deviceTextureLost_;
        if (adoptPending_)
            resized = deviceTexture_;
    }
    GRenderState* state = renderStateOf(traversal);
    GString flipWord;
    if (resized && !recreate && state != nullptr &&
        state->deviceTextures().setDeviceTexture(handle, resized->deviceObject(), findParameter(L"flip", flipWord))) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            adoptPending_ = false;
        }
        takeCreatedTexture(kBufferCreation);
        // This draw covers the updates counted so far, so tick need not ask for another one.
        updateCount_.store(0);
        if (!isLoaded.getValue())
            isLoaded.setValue(true);
    } else if (handle.isValid() && !recreate && !resized) {
        updateCount_.store(0);
        uploadWrites(traversal);
    } else {
        load(traversal);
    }
    // The result of load is not looked at; a missing handle tells that there is nothing to bind.
    if (!handle.isValid())
        return 0;
    return applyToRenderState(traversal, repeatS.getValue(), repeatT.getValue(), (textureFlags & kAlphaBlends) != 0,
                              (traversal.materialFlags & kMaterialTransparent) != 0);
}

// Only makes sure that a texture exists; binding is left to apply. A failed creation is tried
// again at each render.
int32_t GvBufferTexture::doRender(GTraversal& traversal)
{
    if (!(isApplied() && handle.isValid()))
        load(traversal);
    return 0;
}

int32_t GvBufferTexture::tick(double)
{
    // Reading and clearing are one atomic step, so a write counted by another thread in between is
    // not lost. Five writes before a tick make one redraw.
    if (updateCount_.exchange(0) < 1)
        return 0;
    setRedraw();
    return 1;
}

// Gives up both kinds of storage. The lock is not recursive, so callers must not hold it. A resize
// still waiting in resize_ survives and is taken by the next creation.
void GvBufferTexture::releaseBuffer()
{
    std::lock_guard<std::mutex> hold(lock_);
    deviceTexture_.reset();
    adoptPending_ = false;
    pixels_.clear();
    // clear alone keeps the capacity, so the memory is asked back separately.
    pixels_.shrink_to_fit();
    bufferWidth_ = bufferHeight_ = bufferFormat_ = bytesPerPixel_ = 0;
    written_ = false;
}

// Written pixels are not saved: after a device loss the next creation starts from an empty
// texture, and callers have to write again.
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

// Moves the request out under the lock and sets the fields after releasing it, so no field
// handling runs with lock_ held. Of several resizes asked between two calls only the last is left
// to take.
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
    // A code below 1, or one without a name in the table, leaves the format field as it is.
    if (asked->format >= 1)
        if (const wchar_t* name = codeTableLookup(pixelFormatNames, asked->format))
            format.setValue(name);
}

int32_t GvBufferTexture::fieldChanged(GvField* field)
{
    // These fields are read at the next creation, so a change alone marks nothing, and takeResize
    // can set the size and levels without such an effect.
    if (field == &isLoaded || field == &isFlipped || field == &pixelWidth || field == &pixelHeight ||
        field == &levels)
        return 0;
    if (field == &setUnload) {
        // TRUE drops the handle and the storage, and the next render or apply makes an empty
        // texture again. FALSE does nothing.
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
        // apply reads this mark and creates the texture anew with the new parameters.
        parameterChanged_ = true;
        return 0;
    }
    // Format, wrap and metadata changes take effect at the next creation.
    return setChanged();
}

// Copies rows into the top left corner of the buffer. The caller holds lock_ and has checked that
// the buffer is not empty and that width and height fit in it.
void GvBufferTexture::copyIn(int32_t width, int32_t height, const void* pixels, int32_t pitch)
{
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel_);
    const size_t targetPitch = size_t(bufferWidth_) * size_t(bytesPerPixel_);
    const auto* from = static_cast<const uint8_t*>(pixels);
    // A pitch of 0 means tightly packed rows. For 64 pixels of 4 bytes going into a buffer 128
    // wide, a row is 256 bytes and the target pitch 512; with a source pitch of 260, row 3 is read
    // at 780 and written at 1536.
    const size_t step = pitch == 0 ? rowBytes : size_t(std::abs(pitch));
    // If the source pitch is shorter than a row, only that many bytes are copied and the rest of
    // the target row keeps its old content.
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
    // The fields are set on the frame thread; without a device texture (OpenGL, or none made yet) nothing
    // else changes here.
    std::lock_guard<std::mutex> hold(owner_.lock_);
    // S_FALSE counts as success, so a resize without a device texture is still recorded below and
    // reaches the fields through takeResize.
    const HRESULT result = owner_.deviceTexture_ ? owner_.resizeDeviceTexture(width, height, levels, format) : S_FALSE;
    // A size the device refused leaves the fields as they are.
    if (SUCCEEDED(result))
        owner_.resize_ = std::make_unique<Resize>(Resize{width, height, levels, format});
    return result;
}

// Describes the device texture if there is one, else the buffer, which has a single level. Each
// out pointer may be null. E_POINTER tells that there is no storage at all.
HRESULT GvBufferTexture::Interface::getDesc(int32_t* width, int32_t* height, int32_t* levels, int32_t* format)
{
    if (const std::shared_ptr<GWritableTexture> texture = owner_.writableTexture()) {
        // Filled locally first, so a failed describe leaves the caller's values untouched.
        int32_t described[4] = {};
        const HRESULT result = texture->describe(described[0], described[1], described[2], described[3]);
        if (FAILED(result))
            return result;
        int32_t* out[4] = {width, height, levels, format};
        for (int32_t i = 0; i < 4; ++i) {
            if (out[i] != nullptr)
                *out[i] = described[i];
        }
        return S_OK;
    }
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

// Result and value have to be read together: S_OK with 1 is a filled buffer, S_OK with 0 a device
// texture, and E_POINTER with 0 neither of them.
HRESULT GvBufferTexture::Interface::hasTexture(int32_t* value)
{
    std::lock_guard<std::mutex> hold(owner_.lock_);
    // A device texture answers success with the value 0.
    if (owner_.deviceTexture_) {
        if (value != nullptr)
            *value = 0;
        return S_OK;
    }
    const bool has = !owner_.pixels_.empty();
    if (value != nullptr)
        *value = has ? 1 : 0;
    return has ? S_OK : E_POINTER;
}

// Replaces a whole level. In the buffer case the source must supply bufferHeight_ rows, and level
// 0 is the only one.
HRESULT GvBufferTexture::Interface::writeLevel(int32_t level, int32_t, const void* pixels, int32_t pitch)
{
    if (pixels == nullptr)
        return E_POINTER;
    if (owner_.writableTexture())
        return owner_.writeDeviceLevel(level, pixels, pitch);
    std::lock_guard<std::mutex> hold(owner_.lock_);
    if (owner_.pixels_.empty())
        return E_FAIL;
    if (level != 0)
        return E_INVALIDARG;
    owner_.copyIn(owner_.bufferWidth_, owner_.bufferHeight_, pixels, pitch);
    // The count makes tick ask for a redraw, and the apply of that redraw uploads the buffer.
    owner_.updateCount_.fetch_add(1);
    return S_OK;
}

// Writes a rectangle at the top left corner. sourceFormat goes to the device texture only; the
// buffer case copies the bytes as they are, so they must already have the buffer's format.
HRESULT GvBufferTexture::Interface::writeRect(int32_t width, int32_t height, int32_t level, int32_t sourceFormat, int32_t,
                                              const void* pixels, int32_t pitch)
{
    if (pixels == nullptr)
        return E_POINTER;
    // The shared pointer keeps the texture alive through the write although lock_ is not held,
    // even if a resize replaces it meanwhile.
    if (const std::shared_ptr<GWritableTexture> texture = owner_.writableTexture()) {
        const HRESULT result = texture->writeRect(width, height, level, sourceFormat, pixels, pitch);
        if (SUCCEEDED(result))
            owner_.updateCount_.fetch_add(1);
        return result;
    }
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
    if (texture == nullptr)
        return E_POINTER;
    *texture = nullptr;
    std::lock_guard<std::mutex> hold(owner_.lock_);
    IUnknown* object = owner_.deviceTexture_ ? owner_.deviceTexture_->deviceObject() : nullptr;
    if (object == nullptr)
        return E_POINTER;
    // The reference is taken while lock_ is held; otherwise a resize on another thread could
    // release the object before the caller owns it. The caller must release it.
    object->AddRef();
    *texture = object;
    return S_OK;
}

std::shared_ptr<GWritableTexture> GvBufferTexture::writableTexture() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return deviceTexture_;
}

// The write that found the loss ran without lock_, so a resize may have put a new texture in place
// since. The comparison keeps that one from being dropped.
void GvBufferTexture::dropLostTexture(const GWritableTexture* texture)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (deviceTexture_.get() != texture)
        return;
    deviceTexture_.reset();
    adoptPending_ = false;
    // The next apply sees this mark and creates the texture anew.
    deviceTextureLost_ = true;
}

// Caller holds lock_. Arguments below 1 (levels below 0) keep the texture's own; the new texture is taken
// by the next apply.
HRESULT GvBufferTexture::resizeDeviceTexture(int32_t width, int32_t height, int32_t levelCount, int32_t formatCode)
{
    std::shared_ptr<GWritableTexture> made;
    const HRESULT result =
        deviceTexture_->resized(width, height, levelCount, formatCode, uint64_t{GvSFImage::kMaxPixels}, made);
    // Success without a new texture keeps the present one, and there is nothing to adopt.
    if (SUCCEEDED(result) && made) {
        deviceTexture_ = std::move(made);
        adoptPending_ = true;
    }
    return result;
}

// Writes without holding lock_. A loss reported by the write drops the texture, and only a
// successful write counts as an update for tick.
HRESULT GvBufferTexture::writeDeviceLevel(int32_t level, const void* pixels, int32_t pitch)
{
    const std::shared_ptr<GWritableTexture> texture = writableTexture();
    if (!texture)
        return E_POINTER;
    bool lost = false;
    const HRESULT result = texture->writeLevel(level, pixels, pitch, lost);
    if (lost)
        dropLostTexture(texture.get());
    if (SUCCEEDED(result))
        updateCount_.fetch_add(1);
    return result;
}
