#include "device/dx9/GDX9OffscreenDCTexture.h"

#include "device/dx9/GDX9RenderState.h"
#include "media/image/GImageBuffer.h"
#include "platform/d3d9/D3D9PixelFormats.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/win32/Drawing.h"
#include "platform/win32/Font.h"

#include <algorithm>

namespace {

constexpr uint32_t kDcFailed = 0x02;
constexpr uint32_t kDcHasAlpha = 0x04;
constexpr uint32_t kDcAlphaTested = 0x08;
constexpr uint32_t kDcGrey = 0x20;
constexpr uint32_t kDcNoMipmaps = 0x100;
constexpr uint32_t kDcPad = 0x400;
constexpr uint32_t kDcCreateAlphaTested = 0x8000;
constexpr uint32_t kDcManaged = 0x40000;
constexpr uint32_t kDcShared = 0x100000;
// Passes freeing texture memory before an out-of-memory creation gives up.
constexpr int32_t kDcMemoryRetries = 8;

bool isLuminanceFormat(D3DFORMAT format)
{
    return format == D3DFMT_L8 || format == D3DFMT_A8L8 || format == D3DFMT_A4L4 || format == D3DFMT_L16;
}

bool formatCarriesAlpha(D3DFORMAT format)
{
    const DDPIXELFORMAT description = d3dFormatToPixelFormat(format);
    return (description.dwFlags & DDPF_ALPHAPIXELS) != 0 || description.dwRGBAlphaBitMask != 0;
}

int16_t dcSide16(int32_t side)
{
    return static_cast<int16_t>(std::clamp(side, 0, int32_t{INT16_MAX}));
}

}  // namespace

GDX9OffscreenDCTexture::~GDX9OffscreenDCTexture()
{
    if (gdiSurface != nullptr)
        gdiSurface->Release();
}

void GDX9OffscreenDCTexture::releaseDeviceTexture()
{
    if (gdiSurface != nullptr)
        gdiSurface->Release();
    gdiSurface = nullptr;
    GDX9Texture::releaseDeviceTexture();
}

bool GDX9OffscreenDCTexture::create(GDX9RenderState& state, const Creation& creation)
{
    releaseDeviceTexture();
    const auto fail = [this] {
        releaseDeviceTexture();
        flags |= kDcFailed;
        return false;
    };
    IDirect3DDevice9* device = state.d3dDevice();
    imageWidth_ = creation.imageWidth;
    imageHeight_ = creation.imageHeight;
    int32_t width = creation.textureWidth >= 1 ? creation.textureWidth : creation.imageWidth;
    int32_t height = creation.textureHeight >= 1 ? creation.textureHeight : creation.imageHeight;
    if (device == nullptr || imageWidth_ < 1 || imageHeight_ < 1)
        return fail();

    uint32_t usage = D3DUSAGE_DYNAMIC;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    uint32_t levels = 1;
    if ((creation.flags & kDcManaged) != 0) {
        pool = state.managedPool();
        usage = 0;
    }
    scaled = width < imageWidth_ || height < imageHeight_;
    if (scaled)
        usage = 0;
    if ((creation.flags & kDcNoMipmaps) == 0 && pool == D3DPOOL_DEFAULT) {
        usage |= D3DUSAGE_AUTOGENMIPMAP;
        levels = 0;
    }
    flags &= ~kPadded;
    const GTextureOptions& options = *state.getTextureOptions();
    if (options.powerOfTwo) {
        const bool fitLargest = (creation.flags & kDcPad) != 0;
        const int32_t threshold = fitLargest ? std::max(options.maxWidth, options.maxHeight) : 128;
        powerOfTwoTextureSize(1, 1, options.maxWidth, options.maxHeight, false, threshold, width, height);
        if (fitLargest && !scaled && (width > imageWidth_ || height > imageHeight_))
            flags |= kPadded;
    }
    if (scaled && pool != D3DPOOL_MANAGED)
        usage |= D3DUSAGE_RENDERTARGET;

    D3DFORMAT format = creation.textureFormat;
    IDirect3DTexture9* made = nullptr;
    HRESULT result = D3DXCreateTexture(device, uint32_t(width), uint32_t(height), levels, usage, format, pool, &made);
    for (int32_t retry = 0; result == D3DERR_OUTOFVIDEOMEMORY && retry < kDcMemoryRetries && state.releaseSomeTextures(0);
         ++retry)
        result = D3DXCreateTexture(device, uint32_t(width), uint32_t(height), levels, usage, format, pool, &made);
    if (result == D3DERR_OUTOFVIDEOMEMORY) {
        pool = state.managedPool();
        format = D3DFMT_R5G6B5;
        usage &= ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC);
        result = D3DXCreateTexture(device, uint32_t(width), uint32_t(height), levels, usage, format, pool, &made);
    }
    if (FAILED(result) || made == nullptr)
        return fail();
    setDeviceTexture(made, pool);
    made->Release();

    const D3DPOOL surfacePool = scaled && pool == D3DPOOL_DEFAULT ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    if ((creation.flags & kDcShared) != 0)
        result = state.getScratchSurface(imageWidth_, imageHeight_, creation.surfaceFormat, surfacePool, &gdiSurface);
    else
        result = device->CreateOffscreenPlainSurface(uint32_t(imageWidth_), uint32_t(imageHeight_),
                                                     creation.surfaceFormat, surfacePool, &gdiSurface, nullptr);
    if (FAILED(result) || gdiSurface == nullptr)
        return fail();

    D3DSURFACE_DESC desc{};
    static_cast<IDirect3DTexture9*>(deviceTexture())->GetLevelDesc(0, &desc);
    textureKind = kKind2D;
    allocatedWidth = dcSide16(int32_t(desc.Width));
    allocatedHeight = dcSide16(int32_t(desc.Height));
    usedWidth = (flags & kPadded) != 0 ? dcSide16(imageWidth_) : allocatedWidth;
    usedHeight = (flags & kPadded) != 0 ? dcSide16(imageHeight_) : allocatedHeight;
    pixelFormat = static_cast<int32_t>(desc.Format);
    // The GDI surface's rows are stored top first.
    flags |= kUpsideDown;
    flags = levels == 0 ? flags | kMipLevels : flags & ~kMipLevels;
    const bool alpha = formatCarriesAlpha(desc.Format);
    flags = isLuminanceFormat(desc.Format) ? flags | kDcGrey : flags & ~kDcGrey;
    flags = alpha ? flags | kDcHasAlpha : flags & ~kDcHasAlpha;
    flags = alpha && (creation.flags & kDcCreateAlphaTested) != 0 ? flags | kDcAlphaTested : flags & ~kDcAlphaTested;
    flags &= ~(kDcFailed | kInvalid);

    drawPlaceholder();
    updateFromGdiSurface(state);
    return true;
}

HRESULT GDX9OffscreenDCTexture::drawPlaceholder()
{
    if (gdiSurface == nullptr)
        return E_POINTER;
    HDC dc = nullptr;
    const HRESULT result = gdiSurface->GetDC(&dc);
    if (FAILED(result))
        return result;
    const HPEN pen = SelectObject(dc, static_cast<HPEN>(GetStockObject(BLACK_PEN)));
    const HBRUSH brush = SelectObject(dc, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    Rectangle(dc, 0, 0, imageWidth_, imageHeight_);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    RECT rect{0, 0, imageWidth_, imageHeight_};
    DrawTextW(dc, L"Updating ...", -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetBkMode(dc, OPAQUE);
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    return gdiSurface->ReleaseDC(dc);
}

HRESULT GDX9OffscreenDCTexture::updateFromGdiSurface(GDX9RenderState& state)
{
    IDirect3DBaseTexture9* base = deviceTexture();
    if (base == nullptr || gdiSurface == nullptr || textureKind > kKind2D || base->GetType() != D3DRTYPE_TEXTURE)
        return E_FAIL;
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    IDirect3DSurface9* level0 = nullptr;
    HRESULT result = texture->GetSurfaceLevel(0, &level0);
    if (FAILED(result) || level0 == nullptr)
        return FAILED(result) ? result : E_FAIL;
    const bool padded = (flags & kPadded) != 0;
    const RECT image{0, 0, imageWidth_, imageHeight_};
    const bool mipmapped = (flags & kMipLevels) != 0;
    if (!scaled || pool() != D3DPOOL_DEFAULT) {
        if ((flags & kDcHasAlpha) != 0 || pool() == D3DPOOL_MANAGED) {
            D3DSURFACE_DESC desc{};
            level0->GetDesc(&desc);
            const int32_t w = int32_t(desc.Width);
            const int32_t h = int32_t(desc.Height);
            const uint32_t filter = w == imageWidth_ && h == imageHeight_           ? D3DX_FILTER_NONE
                                    : w == 2 * imageWidth_ && h == 2 * imageHeight_ ? D3DX_FILTER_BOX
                                                                                     : D3DX_FILTER_TRIANGLE;
            const D3DCOLOR key = (flags & kDcHasAlpha) != 0 ? 0xFFFFFFFF : 0;
            result = D3DXLoadSurfaceFromSurface(level0, nullptr, padded ? &image : nullptr, gdiSurface, nullptr,
                                                nullptr, padded ? D3DX_FILTER_NONE : filter, key);
            texture->AddDirtyRect(nullptr);
            if (SUCCEEDED(result) && mipmapped)
                D3DXFilterTexture(texture, nullptr, 0, D3DX_DEFAULT);
        } else {
            const POINT origin{0, 0};
            result = state.d3dDevice()->UpdateSurface(gdiSurface, padded ? &image : nullptr, level0,
                                                      padded ? &origin : nullptr);
            if (FAILED(result))
                result = D3DXLoadSurfaceFromSurface(level0, nullptr, padded ? &image : nullptr, gdiSurface, nullptr,
                                                    nullptr, D3DX_DEFAULT, 0);
            else if (mipmapped)
                texture->GenerateMipSubLevels();
        }
    } else {
        const bool linear = (state.caps().StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0;
        result = state.d3dDevice()->StretchRect(gdiSurface, nullptr, level0, nullptr,
                                                linear ? D3DTEXF_LINEAR : D3DTEXF_NONE);
    }
    level0->Release();
    return result;
}
