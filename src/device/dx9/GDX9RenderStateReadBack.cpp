// Device textures read back for the texture nodes.

#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9Texture.h"
#include "platform/d3d9/D3DX9.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>
#include <cstddef>

bool GDX9RenderState::readTextureLevel0(GTextureHandle& handle, std::vector<uint32_t>& argb, int32_t& width,
                                        int32_t& height, int32_t& format)
{
    const auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    IDirect3DBaseTexture9* base = texture != nullptr ? texture->deviceTexture() : nullptr;
    if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE)
        return false;
    IDirect3DSurface9* level = nullptr;
    if (FAILED(static_cast<IDirect3DTexture9*>(base)->GetSurfaceLevel(0, &level)) || level == nullptr)
        return false;
    D3DSURFACE_DESC desc{};
    level->GetDesc(&desc);
    uint32_t w = 0;
    uint32_t h = 0;
    const HRESULT hr = d3d9ReadSurfaceArgb(level, nullptr, argb, w, h);
    level->Release();
    if (FAILED(hr) || w == 0 || h == 0 || argb.size() < size_t(w) * h)
        return false;
    // A texture filled from an image holds the picture's bottom row first unless it is marked upside down.
    if (!texture->isFlipped()) {
        for (uint32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(argb.begin() + std::ptrdiff_t(top) * w, argb.begin() + std::ptrdiff_t(top + 1) * w,
                             argb.begin() + std::ptrdiff_t(bottom) * w);
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    format = static_cast<int32_t>(desc.Format);
    return true;
}
