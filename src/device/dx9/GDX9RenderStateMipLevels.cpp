#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/GDX9Texture.h"
#include "media/image/GImageBuffer.h"
#include "platform/d3d9/D3DX9.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>

// The mip chain of a 2D texture grown by a finer level or cut by its finest, one level per loaded file.

namespace {

IDirect3DTexture9* plainTextureOf(GTextureHandle& handle, GDX9Texture*& texture)
{
    texture = dynamic_cast<GDX9Texture*>(handle.texture());
    IDirect3DBaseTexture9* object = texture != nullptr ? texture->deviceTexture() : nullptr;
    return object != nullptr && object->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(object)
                                                                        : nullptr;
}

// Level from of source into level to of target, converted and scaled as needed.
HRESULT copyLevel(IDirect3DTexture9* source, uint32_t from, IDirect3DTexture9* target, uint32_t to)
{
    IDirect3DSurface9* read = nullptr;
    IDirect3DSurface9* written = nullptr;
    HRESULT result = source->GetSurfaceLevel(from, &read);
    if (SUCCEEDED(result))
        result = target->GetSurfaceLevel(to, &written);
    if (SUCCEEDED(result))
        result = D3DXLoadSurfaceFromSurface(written, nullptr, nullptr, read, nullptr, nullptr, D3DX_FILTER_NONE, 0);
    if (written != nullptr)
        written->Release();
    if (read != nullptr)
        read->Release();
    return result;
}

}  // namespace

bool GDX9RenderState::addFinerTextureLevel(GTextureHandle& handle, GImageBuffer& image)
{
    GDX9Texture* texture = nullptr;
    IDirect3DTexture9* old = plainTextureOf(handle, texture);
    D3DSURFACE_DESC desc{};
    if (d3dDevice_ == nullptr || old == nullptr || image.pixels == nullptr || FAILED(old->GetLevelDesc(0, &desc)))
        return false;
    const uint32_t width = desc.Width * 2;
    const uint32_t height = desc.Height * 2;
    if (width > uint32_t(std::max(textureOptions_.maxWidth, 1)) || height > uint32_t(std::max(textureOptions_.maxHeight, 1)))
        return false;
    IDirect3DTexture9* made = nullptr;
    lastResult = d3dDevice_->CreateTexture(width, height, 0, desc.Usage & ~D3DUSAGE_AUTOGENMIPMAP, desc.Format,
                                           desc.Pool, &made, nullptr);
    if (FAILED(lastResult) || made == nullptr)
        return false;
    const uint32_t kept = std::min(old->GetLevelCount(), made->GetLevelCount() - 1);
    IDirect3DSurface9* finest = nullptr;
    lastResult = made->GetSurfaceLevel(0, &finest);
    if (SUCCEEDED(lastResult)) {
        GCriticalSectionLock hold(image.lock());
        // Loaded as 32-bit pixels, whatever the file decoded to.
        const bool plain = image.format == kPixelRGBA || image.format == kPixelBGRA || image.format == kPixelBGRX;
        lastResult = plain || image.convertToRgba() >= 0 ? loadSurfaceFromImage(finest, image, false) : E_FAIL;
        finest->Release();
        if (FAILED(lastResult))
            reportD3DError(L"LoadSurfaceEx failed.", lastResult, GDX9Texture::kReportSource, 3244);
    }
    for (uint32_t level = 0; level < kept && SUCCEEDED(lastResult); ++level) {
        lastResult = copyLevel(old, level, made, level + 1);
        if (FAILED(lastResult))
            reportD3DError(L"Copy of mip level failed.", lastResult, GDX9Texture::kReportSource, 3231);
    }
    // Levels past the old chain come from the coarsest one copied.
    if (SUCCEEDED(lastResult) && kept + 1 < made->GetLevelCount())
        lastResult = D3DXFilterTexture(made, nullptr, kept, D3DX_DEFAULT);
    const bool grown = SUCCEEDED(lastResult);
    if (grown) {
        forgetBoundTexture(texture);
        texture->setDeviceTexture(made, desc.Pool);
        texture->allocatedWidth = texture->usedWidth = static_cast<int16_t>(std::min<uint32_t>(width, INT16_MAX));
        texture->allocatedHeight = texture->usedHeight = static_cast<int16_t>(std::min<uint32_t>(height, INT16_MAX));
    }
    made->Release();
    return grown;
}

bool GDX9RenderState::dropFinestTextureLevel(GTextureHandle& handle)
{
    GDX9Texture* texture = nullptr;
    IDirect3DTexture9* old = plainTextureOf(handle, texture);
    D3DSURFACE_DESC desc{};
    if (d3dDevice_ == nullptr || old == nullptr || old->GetLevelCount() < 2 || FAILED(old->GetLevelDesc(1, &desc)))
        return false;
    IDirect3DTexture9* made = nullptr;
    lastResult = d3dDevice_->CreateTexture(desc.Width, desc.Height, old->GetLevelCount() - 1,
                                           desc.Usage & ~D3DUSAGE_AUTOGENMIPMAP, desc.Format, desc.Pool, &made, nullptr);
    if (FAILED(lastResult) || made == nullptr)
        return false;
    for (uint32_t level = 0; level < made->GetLevelCount() && SUCCEEDED(lastResult); ++level)
        lastResult = copyLevel(old, level + 1, made, level);
    const bool cut = SUCCEEDED(lastResult);
    if (cut) {
        forgetBoundTexture(texture);
        texture->setDeviceTexture(made, desc.Pool);
        texture->allocatedWidth = texture->usedWidth = static_cast<int16_t>(std::min<uint32_t>(desc.Width, INT16_MAX));
        texture->allocatedHeight = texture->usedHeight =
            static_cast<int16_t>(std::min<uint32_t>(desc.Height, INT16_MAX));
    }
    made->Release();
    return cut;
}
