/*
 * Creates two kinds of Direct3D 9 texture and attaches each to a caller's handle: one that is
 * drawn through a device context, and one that is white with its alpha taken from 32-bit pixels.
 * The first kind only has its sizes and formats settled here, then GDX9OffscreenDCTexture does the
 * creation. The second is built completely here, by locking a new texture and writing it row by
 * row. A single cached offscreen surface, scratchSurface_, is lent to callers and replaced when a
 * request differs. Both creators mark the texture object as failed when they give up after
 * attaching it.
 */
#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/GDX9OffscreenDCTexture.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Device-context textures, the scratch surface they may share, and the white alpha textures of glyph atlases.

namespace {

// These two are bits of the flags argument of createAlphaTexture; the kAlphaTexture values below
// are bits of texture->flags, so 0x2 means something different in each set.
constexpr uint32_t kAlphaEdges = 0x1;
constexpr uint32_t kAlphaFullColor = 0x2;
constexpr uint32_t kAlphaTextureFailed = 0x02;
constexpr uint32_t kAlphaTextureHasAlpha = 0x04;
constexpr uint32_t kAlphaTextureGrey = 0x20;

// The texel of format for a white pixel of alpha a.
uint32_t alphaTexel(D3DFORMAT format, uint32_t a)
{
    // With alpha 0x80 the results are 0x8FFF, 0xFFFF, 0x80FF and 0x80FFFFFF in case order. The
    // first two formats turn any alpha under 0x10 into a fully zero texel, and the one-bit format
    // makes everything from 0x10 up opaque.
    switch (format) {
    case D3DFMT_A4R4G4B4: return a < 0x10 ? 0 : (a >> 4) << 12 | 0x0FFF;
    case D3DFMT_A1R5G5B5: return a < 0x10 ? 0 : 0xFFFF;
    case D3DFMT_A8L8: return a == 0 ? 0 : a * 256 + 255;
    default: return a == 0 ? 0 : a << 24 | 0xFFFFFF;
    }
}

// Pixel i of 32-bit rows in memory, as 0xAARRGGBB.
uint32_t argbAt(const void* pixels, int64_t i)
{
    uint32_t value = 0;
    // Copying the bytes avoids any alignment demand on the caller's buffer.
    std::memcpy(&value, static_cast<const uint8_t*>(pixels) + i * 4, 4);
    return value;
}

// Row y of the A8R8G8B8 texels with edges kept: a pixel stays as drawn when it is transparent or both its
// left neighbour and the one below are opaque (missing ones count opaque); others get their alpha in every
// channel.
void edgeRow(const void* pixels, int32_t width, int32_t height, int32_t y, uint32_t* out)
{
    const int64_t row = int64_t(y) * width;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t pixel = argbAt(pixels, row + x);
        const uint32_t a = pixel >> 24;
        const bool leftOpaque = x == 0 || (argbAt(pixels, row + x - 1) >> 24) != 0;
        const bool belowOpaque = y + 1 == height || (argbAt(pixels, row + width + x) >> 24) != 0;
        // The multiplication repeats the alpha byte four times, so alpha 0x80 gives 0x80808080.
        // Neighbours are read from the source, never from out, so earlier results do not affect
        // later pixels.
        out[x] = a == 0 || (leftOpaque && belowOpaque) ? pixel : a * 0x01010101u;
    }
}

}  // namespace

D3DPOOL GDX9RenderState::managedPool() const
{
    // Direct3D 9Ex devices do not support the managed pool, so they get the default one.
    return device_ != nullptr && device_->isDirect3D9Ex() ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
}

// On success the caller receives its own reference and must release it. Pixels are not cleared,
// and callers asking for the same size, format and pool share one surface, so earlier drawing may
// still be there.
HRESULT GDX9RenderState::getScratchSurface(int32_t width, int32_t height, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DSurface9** surface)
{
    if (surface == nullptr || d3dDevice_ == nullptr || width < 1 || height < 1)
        return E_POINTER;
    *surface = nullptr;
    D3DSURFACE_DESC desc{};
    if (!scratchSurface_ || FAILED(scratchSurface_.get()->GetDesc(&desc)) || desc.Format != format ||
        desc.Width != uint32_t(width) || desc.Height != uint32_t(height) || desc.Pool != pool) {
        // The old surface goes before the new one is requested, so a failed creation leaves the
        // cache empty and the next call tries again.
        scratchSurface_.reset();
        IDirect3DSurface9* made = nullptr;
        const HRESULT result =
            d3dDevice_->CreateOffscreenPlainSurface(uint32_t(width), uint32_t(height), format, pool, &made, nullptr);
        if (FAILED(result) || made == nullptr)
            return FAILED(result) ? result : E_FAIL;
        scratchSurface_.assign(made);
        // Drops the creation reference; the cache must hold its own by now, since the surface is
        // used again just below.
        made->Release();
    }
    *surface = scratchSurface_.get();
    (*surface)->AddRef();
    return D3D_OK;
}

int32_t GDX9RenderState::createDCTexture(GTextureHandle& handle, int32_t format, int32_t width, int32_t height,
                                         int32_t textureWidth, int32_t textureHeight, bool wantAlpha, uint32_t flags)
{
    // Released before any check, so a failed call never leaves the previous texture in the handle.
    handle.release();
    if (d3dDevice_ == nullptr)
        return 0;
    auto* texture = new GDX9OffscreenDCTexture;
    textures_.push_back(texture);
    handle.assign(texture);
    GDX9OffscreenDCTexture::Creation creation;
    // A size below 1 means the window's size, and a texture size below 1 means the image's. The
    // window can itself report less than 1, which the check below catches.
    creation.imageWidth = width >= 1 ? width : windowWidth();
    creation.imageHeight = height >= 1 ? height : windowHeight();
    creation.textureWidth = textureWidth >= 1 ? textureWidth : creation.imageWidth;
    creation.textureHeight = textureHeight >= 1 ? textureHeight : creation.imageHeight;
    // No side past what the device takes: the image and the texture are both device surfaces.
    const int32_t largestW = std::max(textureOptions_.hardwareMaxWidth, 1);
    const int32_t largestH = std::max(textureOptions_.hardwareMaxHeight, 1);
    if (creation.imageWidth < 1 || creation.imageHeight < 1 || creation.imageWidth > largestW ||
        creation.imageHeight > largestH || creation.textureWidth > largestW || creation.textureHeight > largestH) {
        texture->flags |= kAlphaTextureFailed;
        return 0;
    }
    // A positive format is taken as a D3DFORMAT value as it is. wantAlpha changes the choice only
    // when it is X8R8G8B8.
    D3DFORMAT chosen = format > 0 ? static_cast<D3DFORMAT>(format) : chooseTextureFormat(3, 0, 0);
    if (chosen == D3DFMT_X8R8G8B8 && wantAlpha)
        chosen = D3DFMT_A8R8G8B8;
    // GDI draws into 32-bit surfaces only; the copy into the texture converts.
    creation.surfaceFormat = chosen == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    creation.textureFormat = chosen;
    creation.flags = flags;
    return texture->create(*this, creation) ? 1 : 0;
}

bool GDX9RenderState::createAlphaTexture(GTextureHandle& handle, int32_t width, int32_t height,
                                         const void* pixels, uint32_t flags)
{
    // Only the size of a negative height counts; rows are still read in memory order, without a
    // flip.
    height = std::abs(height);
    if (d3dDevice_ == nullptr || pixels == nullptr || width < 1 || height < 1 ||
        width > std::max(textureOptions_.hardwareMaxWidth, 1) || height > std::max(textureOptions_.hardwareMaxHeight, 1))
        return false;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    if ((flags & (kAlphaEdges | kAlphaFullColor)) == 0) {
        // Takes the first 16-bit format the device table offers, and stays with A8R8G8B8 if there
        // is none. Either flag skips this, which edge rows depend on because they are copied as
        // 32-bit texels.
        for (const FormatEntry entry : {kA8L8, kA4R4G4B4, kAlpha1}) {
            if (textureFormats_[entry] != D3DFMT_UNKNOWN) {
                format = textureFormats_[entry];
                break;
            }
        }
    }
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    if (texture == nullptr) {
        texture = makeTexture();
        handle.assign(texture);
    }
    forgetBoundTexture(texture);
    texture->releaseDeviceTexture();
    // Set ahead of the steps that can fail, so each early return below leaves the texture marked;
    // only the full success path clears it.
    texture->flags |= kAlphaTextureFailed;
    IDirect3DTexture9* made = nullptr;
    if (FAILED(d3dDevice_->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, format, D3DPOOL_MANAGED, &made,
                                         nullptr)) ||
        made == nullptr)
        return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(made->LockRect(0, &locked, nullptr, 0))) {
        made->Release();
        return false;
    }
    const bool wide = format == D3DFMT_A8R8G8B8;
    std::vector<uint32_t> edges;
    if ((flags & kAlphaEdges) != 0)
        edges.resize(size_t(width));
    for (int32_t y = 0; y < height; ++y) {
        // Destination rows are Pitch bytes apart, which may exceed the texel data, while source
        // rows are packed at width * 4 bytes.
        auto* out = static_cast<uint8_t*>(locked.pBits) + int64_t(y) * locked.Pitch;
        if (!edges.empty()) {
            edgeRow(pixels, width, height, y, edges.data());
            std::memcpy(out, edges.data(), size_t(width) * 4);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t texel = alphaTexel(format, argbAt(pixels, int64_t(y) * width + x) >> 24);
            if (wide) {
                std::memcpy(out + int64_t(x) * 4, &texel, 4);
            } else {
                const auto half = static_cast<uint16_t>(texel);
                std::memcpy(out + int64_t(x) * 2, &half, 2);
            }
        }
    }
    made->UnlockRect(0);
    texture->setDeviceTexture(made, D3DPOOL_MANAGED);
    made->Release();
    texture->textureKind = GTexture::kKind2D;
    // The fields are 16-bit, so larger sizes are capped at 32767 instead of wrapping negative.
    texture->allocatedWidth = texture->usedWidth = static_cast<int16_t>(std::min(width, int32_t{INT16_MAX}));
    texture->allocatedHeight = texture->usedHeight = static_cast<int16_t>(std::min(height, int32_t{INT16_MAX}));
    texture->pixelFormat = static_cast<int32_t>(format);
    // A reused texture may carry these bits from its earlier contents; the grey bit is set again
    // below only for A8L8.
    texture->flags &= ~(kAlphaTextureFailed | kAlphaTextureGrey | GTexture::kInvalid | GTexture::kUpsideDown |
                        GTexture::kPadded | GTexture::kMipLevels);
    texture->flags |= kAlphaTextureHasAlpha;
    texture->setOpaqueTexels(false);
    if (format == D3DFMT_A8L8)
        texture->flags |= kAlphaTextureGrey;
    return true;
}

int32_t GDX9RenderState::createTextureFromDib(GTextureHandle& handle, int32_t width, int32_t height,
                                              const void* pixels, bool fullColorFormat)
{
    // Even in full colour format only each pixel's alpha is used, and the colour comes out white.
    return createAlphaTexture(handle, width, height, pixels, fullColorFormat ? kAlphaFullColor : 0) ? 1 : 0;
}
