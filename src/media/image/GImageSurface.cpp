#include "media/image/GImageSurface.h"

#include "media/image/GImageBuffer.h"
#include "platform/d3d9/D3DX9.h"

#include <algorithm>
#include <array>

namespace {

D3DFORMAT sourceFormatOf(int32_t format)
{
    switch (format) {
    case kPixelGray:
    case kPixelL8: return D3DFMT_L8;
    case kPixelRGBA: return D3DFMT_A8B8G8R8;
    case kPixelBGRA: return D3DFMT_A8R8G8B8;
    case kPixelBGRX: return D3DFMT_X8R8G8B8;
    case kPixelGrayAlpha: return D3DFMT_A8L8;
    default:
        // Codes from 20 below 200 are Direct3D formats.
        return format >= 20 && format < 200 ? static_cast<D3DFORMAT>(format) : D3DFMT_UNKNOWN;
    }
}

}  // namespace

HRESULT loadSurfaceFromImage(IDirect3DSurface9* surface, const GImageBuffer& image, bool colorKey)
{
    const D3DFORMAT source = sourceFormatOf(image.format);
    if (surface == nullptr || source == D3DFMT_UNKNOWN)
        return E_FAIL;
    if (image.pixels == nullptr || image.pitch <= 0 ||
        static_cast<int64_t>(image.pitch) * image.height > static_cast<int64_t>(image.byteSize) ||
        image.paletteCount > 256)
        return E_FAIL;
    std::array<PALETTEENTRY, 256> palette{};
    const bool paletted = source == D3DFMT_P8;
    if (paletted) {
        if (!image.palette)
            return E_FAIL;
        for (int32_t i = 0; i < image.paletteCount; ++i) {
            const uint8_t* entry = image.palette.get() + static_cast<size_t>(i) * 4;
            palette[static_cast<size_t>(i)] = {entry[0], entry[1], entry[2], entry[3]};
        }
    }
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    const RECT sourceRect{0, 0, image.width, image.height};
    const RECT whole{0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
    const RECT corner{0, 0, std::min(image.width, whole.right), std::min(image.height, whole.bottom)};
    const bool covers = image.width >= whole.right && image.height >= whole.bottom;
    // Pixels of the same size are copied as they are; only a change of size
    // filters.
    const bool sameSize = image.width == whole.right && image.height == whole.bottom;
    return D3DXLoadSurfaceFromMemory(surface, nullptr, covers ? &whole : &corner, image.pixels, source,
                                     static_cast<uint32_t>(image.pitch), paletted ? palette.data() : nullptr,
                                     &sourceRect, sameSize || !covers ? D3DX_FILTER_NONE : D3DX_DEFAULT,
                                     colorKey ? 0xFF000000u : 0u);
}
