#include "device/dx9/GDX9WritableTexture.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "media/image/GImageBuffer.h"
#include "platform/d3d9/D3DX9.h"

namespace {

// Rows of a level as its locked pitch counts them: block-compressed formats lock rows of 4 x 4 blocks.
size_t lockedRows(D3DFORMAT format, uint32_t height)
{
    switch (format) {
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
        return (size_t(height) + 3) / 4;
    default:
        return height;
    }
}

}  // namespace

HRESULT GDX9WritableTexture::describe(int32_t& width, int32_t& height, int32_t& levels, int32_t& format) const
{
    D3DSURFACE_DESC desc{};
    const HRESULT result = texture_.get()->GetLevelDesc(0, &desc);
    if (FAILED(result))
        return result;
    width = static_cast<int32_t>(desc.Width);
    height = static_cast<int32_t>(desc.Height);
    levels = static_cast<int32_t>(texture_.get()->GetLevelCount());
    format = static_cast<int32_t>(desc.Format);
    return S_OK;
}

HRESULT GDX9WritableTexture::resized(int32_t width, int32_t height, int32_t levelCount, int32_t formatCode,
                                     uint64_t maxPixels, std::shared_ptr<GWritableTexture>& made) const
{
    IDirect3DTexture9* current = texture_.get();
    D3DSURFACE_DESC desc{};
    HRESULT result = current->GetLevelDesc(0, &desc);
    if (FAILED(result))
        return result;
    const uint32_t newWidth = width >= 1 ? static_cast<uint32_t>(width) : desc.Width;
    const uint32_t newHeight = height >= 1 ? static_cast<uint32_t>(height) : desc.Height;
    if (uint64_t{newWidth} * newHeight > maxPixels)
        return E_INVALIDARG;
    IDirect3DDevice9* device = nullptr;
    result = current->GetDevice(&device);
    if (FAILED(result) || device == nullptr)
        return FAILED(result) ? result : E_POINTER;
    IDirect3DTexture9* texture = nullptr;
    result = device->CreateTexture(newWidth, newHeight,
                                   levelCount >= 0 ? static_cast<uint32_t>(levelCount) : current->GetLevelCount(),
                                   desc.Usage, formatCode >= 1 ? static_cast<D3DFORMAT>(formatCode) : desc.Format,
                                   desc.Pool, &texture, nullptr);
    device->Release();
    if (SUCCEEDED(result) && texture != nullptr) {
        made = std::make_shared<GDX9WritableTexture>(texture);
        texture->Release();
    }
    return result;
}

HRESULT GDX9WritableTexture::writeLevel(int32_t level, const void* pixels, int32_t pitch, bool& lost)
{
    lost = false;
    IDirect3DTexture9* texture = texture_.get();
    // A level the texture does not have is the caller's mistake, not a sign of a lost texture.
    if (level < 0 || static_cast<uint32_t>(level) >= texture->GetLevelCount())
        return E_INVALIDARG;
    D3DSURFACE_DESC desc{};
    HRESULT result = texture->GetLevelDesc(static_cast<uint32_t>(level), &desc);
    lost = result == D3DERR_INVALIDCALL;
    if (FAILED(result))
        return result;
    D3DLOCKED_RECT locked{};
    result = texture->LockRect(static_cast<uint32_t>(level), &locked, nullptr, 0);
    if (FAILED(result))
        return result;
    const size_t rows = lockedRows(desc.Format, desc.Height);
    const auto* from = static_cast<const uint8_t*>(pixels);
    auto* to = static_cast<uint8_t*>(locked.pBits);
    const ptrdiff_t sourcePitch = pitch != 0 ? pitch : locked.Pitch;
    if (sourcePitch == locked.Pitch) {
        std::memcpy(to, from, size_t(sourcePitch) * rows);
    } else {
        const size_t length = size_t(std::min(std::abs(sourcePitch), ptrdiff_t(std::abs(locked.Pitch))));
        for (size_t row = 0; row < rows; ++row)
            std::memcpy(to + ptrdiff_t(row) * locked.Pitch, from + ptrdiff_t(row) * sourcePitch, length);
    }
    return texture->UnlockRect(static_cast<uint32_t>(level));
}

HRESULT GDX9WritableTexture::writeRect(int32_t width, int32_t height, int32_t level, int32_t sourceFormat,
                                       const void* pixels, int32_t pitch)
{
    IDirect3DTexture9* texture = texture_.get();
    if (level < 0 || static_cast<uint32_t>(level) >= texture->GetLevelCount() || width < 1 || height < 1 ||
        pitch < 0)
        return E_INVALIDARG;
    IDirect3DSurface9* surface = nullptr;
    HRESULT result = texture->GetSurfaceLevel(static_cast<uint32_t>(level), &surface);
    if (FAILED(result) || surface == nullptr)
        return FAILED(result) ? result : E_POINTER;
    D3DSURFACE_DESC desc{};
    result = surface->GetDesc(&desc);
    if (SUCCEEDED(result) && (static_cast<uint32_t>(width) > desc.Width || static_cast<uint32_t>(height) > desc.Height))
        result = E_INVALIDARG;
    if (SUCCEEDED(result)) {
        const RECT area{0, 0, width, height};
        const uint32_t sourcePitch = pitch != 0 ? static_cast<uint32_t>(pitch)
                                                : static_cast<uint32_t>(width * bytesPerPixelOfFormat(sourceFormat));
        result = D3DXLoadSurfaceFromMemory(surface, nullptr, &area, pixels, static_cast<D3DFORMAT>(sourceFormat),
                                           sourcePitch, nullptr, &area, D3DX_FILTER_NONE, 0);
    }
    surface->Release();
    return result;
}
