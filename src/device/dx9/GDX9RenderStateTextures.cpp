#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/D3DXImageLoading.h"
#include "device/dx9/GDX9CubeTexture.h"
#include "device/dx9/GDX9Texture.h"
#include "io/GFile.h"
#include "media/GImageBuffer.h"
#include "media/GImageSurface.h"
#include "platform/d3d9/D3DX9.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>
#include <cmath>

// The texture list: texture objects made, shared by URL, filled from decoded images, evicted and purged.

namespace {

constexpr uint32_t kTextureFailed = 0x02;
constexpr uint32_t kTextureHasAlpha = 0x04;
constexpr uint32_t kTextureAlphaTested = 0x08;
constexpr uint32_t kTextureGrey = 0x20;
constexpr uint32_t kCreateFlip = 0x10;
constexpr uint32_t kCreateNoMipmaps = 0x100;
constexpr uint32_t kCreateDynamic = 0x200;
constexpr uint32_t kCreateKeepSize = 0x400;
constexpr uint32_t kCreateAlphaTested = 0x8000;
constexpr uint32_t kCreatePreload = 0x10000;
constexpr uint32_t kCreateColorKey = 0x20000;
constexpr uint32_t kCreateMipmaps = 0x80000;
constexpr uint32_t kCreateCompress = 0x400000;
constexpr uint32_t kCreatePersistent = 0x2000000;
constexpr uint32_t kCreateSystemMemory = 0x4000000;
// A persistent texture without references stays this many frames after its last use.
constexpr int32_t kPersistentFrames = 1000;

bool isPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// 2 to the rounded base-2 logarithm of the side (clamped to limit), raised once when it was rounded down
// and stays below largest.
int32_t roundedExponent(int32_t side, int32_t limit, int32_t largest)
{
    side = std::clamp(side, 1, std::max(limit, 1));
    const double exact = std::log2(static_cast<double>(side));
    int32_t exponent = static_cast<int32_t>(std::lround(exact));
    if ((1 << exponent) < largest && exponent < exact)
        ++exponent;
    return std::min(exponent, 30);
}

bool formatHasAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8: case D3DFMT_A8L8:
    case D3DFMT_A8B8G8R8: case D3DFMT_DXT5: case D3DFMT_DXT1:
        return true;
    default:
        return false;
    }
}

bool isGreyFormat(int32_t format)
{
    return format == kPixelGray || format == kPixelL8 || format == kPixelBW;
}

}  // namespace

GDX9Texture* GDX9RenderState::makeTexture()
{
    auto* texture = new GDX9Texture;
    textures_.push_back(texture);
    return texture;
}

bool GDX9RenderState::newTexture(GTextureHandle& handle)
{
    handle.assign(makeTexture());
    return true;
}

// Written by the application at any time, so kept lockable in the managed pool and never scaled.
bool GDX9RenderState::createEmptyTexture(GTextureHandle& handle, int32_t format, int32_t width, int32_t height,
                                         int32_t levels, uint32_t, uint32_t fillArgb)
{
    if (d3dDevice_ == nullptr || width < 1 || height < 1 || width > std::max(textureOptions_.maxWidth, 1) ||
        height > std::max(textureOptions_.maxHeight, 1))
        return false;
    const D3DFORMAT d3dFormat = chooseTextureFormat(2, format, 0);
    IDirect3DTexture9* made = nullptr;
    lastResult = d3dDevice_->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                           static_cast<uint32_t>(std::max(levels, 0)), 0, d3dFormat, D3DPOOL_MANAGED,
                                           &made, nullptr);
    if (FAILED(lastResult) || made == nullptr)
        return false;
    const std::vector<uint32_t> fill(static_cast<size_t>(width), fillArgb);
    const uint32_t count = made->GetLevelCount();
    for (uint32_t level = 0; level < count && SUCCEEDED(lastResult); ++level) {
        D3DSURFACE_DESC desc{};
        IDirect3DSurface9* surface = nullptr;
        lastResult = made->GetLevelDesc(level, &desc);
        if (SUCCEEDED(lastResult))
            lastResult = made->GetSurfaceLevel(level, &surface);
        for (uint32_t row = 0; row < desc.Height && SUCCEEDED(lastResult); ++row) {
            const RECT line{0, 0, static_cast<int32_t>(desc.Width), 1};
            const RECT target{0, static_cast<int32_t>(row), static_cast<int32_t>(desc.Width),
                              static_cast<int32_t>(row) + 1};
            lastResult = D3DXLoadSurfaceFromMemory(surface, nullptr, &target, fill.data(), D3DFMT_A8R8G8B8,
                                                   desc.Width * 4, nullptr, &line, D3DX_FILTER_NONE, 0);
        }
        if (surface != nullptr)
            surface->Release();
    }
    bool filled = SUCCEEDED(lastResult);
    if (filled) {
        handle.assign(makeTexture());
        filled = setDeviceTexture(handle, made, false);
    }
    made->Release();
    return filled;
}

IUnknown* GDX9RenderState::deviceTextureObject(GTextureHandle& handle)
{
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    IDirect3DBaseTexture9* object = texture != nullptr ? texture->deviceTexture() : nullptr;
    if (object != nullptr)
        object->AddRef();
    return object;
}

bool GDX9RenderState::setDeviceTexture(GTextureHandle& handle, IUnknown* object, bool flipped)
{
    IDirect3DTexture9* adopted = nullptr;
    if (object == nullptr ||
        FAILED(object->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&adopted))) ||
        adopted == nullptr)
        return false;
    D3DSURFACE_DESC desc{};
    const HRESULT described = adopted->GetLevelDesc(0, &desc);
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    if (SUCCEEDED(described) && (texture == nullptr || !texture->isValid())) {
        handle.assign(makeTexture());
        texture = static_cast<GDX9Texture*>(handle.texture());
    }
    if (FAILED(described)) {
        adopted->Release();
        return false;
    }
    if (texture->deviceTexture() != adopted) {
        forgetBoundTexture(texture);
        texture->setDeviceTexture(adopted, desc.Pool);
    }
    adopted->Release();
    texture->textureKind = GTexture::kKind2D;
    texture->allocatedWidth = texture->usedWidth = static_cast<int16_t>(std::min<uint32_t>(desc.Width, INT16_MAX));
    texture->allocatedHeight = texture->usedHeight = static_cast<int16_t>(std::min<uint32_t>(desc.Height, INT16_MAX));
    texture->pixelFormat = static_cast<int32_t>(desc.Format);
    auto setFlag = [texture](uint32_t flag, bool on) { texture->flags = on ? texture->flags | flag : texture->flags & ~flag; };
    setFlag(kTextureHasAlpha, formatHasAlpha(desc.Format));
    texture->setOpaqueTexels(false);
    setFlag(kTextureGrey, desc.Format == D3DFMT_L8);
    setFlag(GTexture::kUpsideDown, flipped);
    setFlag(kTextureFailed | GTexture::kInvalid, false);
    return true;
}

void GDX9RenderState::deleteTexture(GDX9Texture* texture)
{
    forgetBoundTexture(texture);
    std::erase(textures_, texture);
    delete texture;
}

bool GDX9RenderState::fillTextureFromImage(GDX9Texture& texture, GImageBuffer& image, uint32_t creation)
{
    texture.flags |= kTextureFailed;
    if (d3dDevice_ == nullptr || image.pixels == nullptr || image.width <= 0 || image.height <= 0)
        return false;
    const GTextureOptions& o = textureOptions_;
    const int32_t largestW = std::max(o.maxWidth, 1);
    const int32_t largestH = std::max(o.maxHeight, 1);
    int32_t width = image.width;
    int32_t height = image.height;
    bool exactSize = false;
    bool padded = false;
    auto rounded = [&](int32_t limitW, int32_t limitH, int32_t& w, int32_t& h) {
        int32_t ew = roundedExponent(image.width, limitW, largestW);
        int32_t eh = roundedExponent(image.height, limitH, largestW);
        if (o.squareOnly)
            ew = eh = std::min(ew, eh);
        w = std::max(1 << ew, o.minWidth);
        h = std::max(1 << eh, o.minHeight);
    };
    if ((creation & kCreateKeepSize) != 0) {
        if (!o.powerOfTwo && !nonPowerOfTwoConditional_ && width <= largestW && height <= largestH) {
            exactSize = true;
            padded = !isPowerOfTwo(width) || !isPowerOfTwo(height);
        } else if (o.powerOfTwo) {
            int32_t w = 0, h = 0;
            rounded(largestW, largestH, w, h);
            if (w >= width && h >= height) {
                width = w;
                height = h;
                padded = true;
            }
        }
    }
    if (!padded && !exactSize &&
        (width > largestW || height > largestH || (o.powerOfTwo && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) ||
         (o.squareOnly && width != height))) {
        rounded(largestW, largestH, width, height);
        if (image.scaleTo(width, height, true) < 0)
            return false;
    }

    // The pixels go up as grey bytes or as RGBA; the device format is the nearest the device takes.
    const bool grey = isGreyFormat(image.format) && !image.hasColorKey && textureFormats_[kL8] != D3DFMT_UNKNOWN;
    const bool transparentColor = image.hasColorKey;
    // Whether the image brings alpha, asked before its pixels go to RGBA for the upload.
    const bool alpha = !grey && (transparentColor || pixelFormatHasAlpha(image.format) || image.hasAlpha);
    // Decided on the image as read: an alpha channel whose every texel is opaque leaves the shape opaque.
    const bool opaqueTexels = alpha && !image.hasTranslucentPixel();
    if (!grey && image.format != kPixelRGBA && image.convertToRgba() < 0)
        return false;
    D3DFORMAT format = grey ? textureFormats_[kL8] : alpha ? textureFormats_[kBestRgba] : textureFormats_[kBestRgb];
    if (format == D3DFMT_UNKNOWN)
        format = chooseTextureFormat(3, alpha ? kPixelRGBA : kPixelRGB, 0);
    const bool compress = (compressedTextures || (creation & kCreateCompress) != 0) &&
                          (creation & kCreateDynamic) == 0 && !exactSize && !grey && width % 4 == 0 &&
                          height % 4 == 0;
    const D3DFORMAT compressed = alpha ? D3DFMT_DXT5 : D3DFMT_DXT1;
    const bool mipmaps = !exactSize && (creation & kCreateNoMipmaps) == 0 &&
                         (mipFilter_ != 0 || (creation & kCreateMipmaps) != 0);
    D3DPOOL pool = D3DPOOL_MANAGED;
    uint32_t usage = 0;
    if ((creation & kCreateDynamic) != 0) {
        pool = D3DPOOL_DEFAULT;
        if ((caps_.Caps2 & D3DCAPS2_DYNAMICTEXTURES) != 0)
            usage |= D3DUSAGE_DYNAMIC;
    }
    if ((creation & kCreateSystemMemory) != 0)
        pool = D3DPOOL_SYSTEMMEM;

    texture.releaseDeviceTexture();
    // Makes and fills a texture of the format; the caller owns what comes back.
    auto attempt = [&](D3DFORMAT wanted, IDirect3DTexture9*& made) -> HRESULT {
        made = nullptr;
        HRESULT result = D3DXCreateTexture(d3dDevice_, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                           mipmaps ? 0u : 1u, usage, wanted, pool, &made);
        if (FAILED(result) || made == nullptr)
            return FAILED(result) ? result : E_FAIL;
        IDirect3DSurface9* level0 = nullptr;
        result = made->GetSurfaceLevel(0, &level0);
        if (SUCCEEDED(result)) {
            result = loadSurfaceFromImage(level0, image, (creation & kCreateColorKey) != 0);
            level0->Release();
        }
        if (FAILED(result)) {
            made->Release();
            made = nullptr;
        }
        return result;
    };
    IDirect3DTexture9* made = nullptr;
    HRESULT loaded = E_FAIL;
    // A device or copy that cannot compress these pixels gets them uncompressed.
    if (compress && device_ != nullptr && device_->checkFormat(compressed, D3DRTYPE_TEXTURE, 0))
        loaded = attempt(compressed, made);
    if (made == nullptr)
        loaded = attempt(format, made);
    if (made == nullptr) {
        lastResult = loaded;
        reportD3DError(L"D3DXCreateTexture failed.", loaded, "..\\..\\out\\video\\dx9\\dx9texture", 0);
        return false;
    }
    if (mipmaps && made->GetLevelCount() > 1 && SUCCEEDED(D3DXFilterTexture(made, nullptr, 0, D3DX_DEFAULT)))
        texture.flags |= GTexture::kMipLevels;
    D3DSURFACE_DESC desc{};
    made->GetLevelDesc(0, &desc);
    texture.setDeviceTexture(made, pool);
    made->Release();
    lastResult = loaded;
    if (FAILED(loaded))
        return false;
    if ((creation & kCreatePreload) != 0)
        texture.deviceTexture()->PreLoad();

    texture.textureKind = GTexture::kKind2D;
    texture.allocatedWidth = static_cast<int16_t>(std::min<uint32_t>(desc.Width, INT16_MAX));
    texture.allocatedHeight = static_cast<int16_t>(std::min<uint32_t>(desc.Height, INT16_MAX));
    texture.usedWidth = static_cast<int16_t>(std::min(padded ? image.width : width, int32_t{INT16_MAX}));
    texture.usedHeight = static_cast<int16_t>(std::min(padded ? image.height : height, int32_t{INT16_MAX}));
    texture.pixelFormat = static_cast<int32_t>(desc.Format);
    auto setFlag = [&texture](uint32_t flag, bool on) { texture.flags = on ? texture.flags | flag : texture.flags & ~flag; };
    const bool formatAlpha = formatHasAlpha(desc.Format);
    setFlag(kTextureGrey, grey || image.isGrey());
    setFlag(kTextureHasAlpha, formatAlpha);
    texture.setOpaqueTexels(formatAlpha && opaqueTexels);
    setFlag(kTextureAlphaTested, transparentColor || (formatAlpha && (creation & kCreateAlphaTested) != 0) ||
                                     desc.Format == D3DFMT_DXT1);
    setFlag(GTexture::kPadded, padded);
    setFlag(GTexture::kUpsideDown, (creation & kCreateFlip) != 0);
    setFlag(kTextureFailed, false);
    return true;
}

// The mend of a load that could fault inside the copy: the rows and the palette are checked first.
HRESULT GDX9RenderState::loadSurfaceFromImage(IDirect3DSurface9* surface, const GImageBuffer& image, bool colorKey)
{
    return ::loadSurfaceFromImage(surface, image, colorKey);
}

bool GDX9RenderState::createTexture(GTextureHandle& handle, GImageBuffer* image, uint32_t flags, int32_t)
{
    if (image == nullptr)
        return false;
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    if (texture == nullptr) {
        texture = makeTexture();
        handle.assign(texture);
    }
    forgetBoundTexture(texture);
    texture->cacheKey = static_cast<int32_t>(flags);
    return fillTextureFromImage(*texture, *image, flags);
}

bool GDX9RenderState::createTextureFromData(GTextureHandle& handle, int32_t width, int32_t height, int32_t format,
                                            int32_t, const void* pixels, uint32_t flags, int32_t)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return false;
    GDX9Texture* texture = makeTexture();
    handle.assign(texture);
    GImageBuffer image;
    // The wrapped pixels are only read.
    if (image.wrapMemory(static_cast<uint8_t*>(const_cast<void*>(pixels)), format, width, height) < 0) {
        texture->flags |= kTextureFailed;
        return false;
    }
    texture->cacheKey = static_cast<int32_t>(flags);
    return fillTextureFromImage(*texture, image, flags);
}

bool GDX9RenderState::loadTextureFile(GDX9Texture& texture, const wchar_t* url, const wchar_t* file, int32_t type,
                                      GImageBuffer* image, uint32_t creation)
{
    texture.name = url != nullptr ? url : L"";
    texture.secondName = file != nullptr ? file : L"";
    texture.fileType = static_cast<int16_t>(type);
    texture.cacheKey = static_cast<int32_t>(creation);
    if ((creation & kCreatePersistent) != 0)
        texture.flags |= GTexture::kKept;
    forgetBoundTexture(&texture);
    texture.releaseDeviceTexture();
    if (image != nullptr && image->pixels != nullptr)
        return fillTextureFromImage(texture, *image, creation);
    if (file == nullptr || !liesBelowAllowedRoot(file)) {
        texture.flags |= kTextureFailed;
        return false;
    }
    // TGA, DDS, EXR, HDR and PFM files, and what the readers do not take, go through D3DX.
    constexpr int32_t kReaderDeclined = -8;
    if (type != 38 && type != 42 && type != 43 && type != 44 && type != 45) {
        GImageBuffer decoded;
        const int32_t read = decoded.loadFile(type, file, nullptr);
        if (read >= 0)
            return fillTextureFromImage(texture, decoded, creation);
        if (read != kReaderDeclined) {
            texture.flags |= kTextureFailed;
            return false;
        }
    }
    return loadTextureThroughD3DX(texture, file, type, creation);
}

bool GDX9RenderState::loadTextureThroughD3DX(GDX9Texture& texture, const wchar_t* file, int32_t type,
                                             uint32_t creation)
{
    texture.flags |= kTextureFailed;
    if (d3dDevice_ == nullptr)
        return false;
    const bool mipmaps = (creation & kCreateNoMipmaps) == 0 && (mipFilter_ != 0 || (creation & kCreateMipmaps) != 0);
    const uint32_t levels = mipmaps ? D3DX_DEFAULT : 1u;
    const D3DPOOL pool = (creation & kCreateSystemMemory) != 0 ? D3DPOOL_SYSTEMMEM : D3DPOOL_MANAGED;
    const uint32_t size = (creation & 0x2000u) != 0 ? D3DX_DEFAULT_NONPOW2 : D3DX_DEFAULT;
    D3DXImageLimits limits;
    D3DXIMAGE_INFO info{};
    if (type == 42 && FAILED(D3DXGetImageInfoFromFileW(file, &info, &limits)))
        info.ResourceType = D3DRTYPE_TEXTURE;
    IDirect3DBaseTexture9* made = nullptr;
    HRESULT result = E_FAIL;
    if (type == 42 && info.ResourceType == D3DRTYPE_CUBETEXTURE) {
        IDirect3DCubeTexture9* cube = nullptr;
        result = D3DXCreateCubeTextureFromFileExW(d3dDevice_, file, D3DX_DEFAULT, levels, 0, D3DFMT_UNKNOWN, pool,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &cube, &limits);
        made = cube;
    } else if (type == 42 && info.ResourceType == D3DRTYPE_VOLUMETEXTURE) {
        IDirect3DVolumeTexture9* volume = nullptr;
        result = D3DXCreateVolumeTextureFromFileExW(d3dDevice_, file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, levels,
                                                    0, D3DFMT_UNKNOWN, pool, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                                    nullptr, &volume, &limits);
        made = volume;
    } else {
        IDirect3DTexture9* plain = nullptr;
        result = D3DXCreateTextureFromFileExW(d3dDevice_, file, size, size, levels, 0, D3DFMT_UNKNOWN, pool,
                                              D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &plain, &limits);
        made = plain;
    }
    lastResult = result;
    if (FAILED(result) || made == nullptr) {
        reportD3DError(L"D3DXCreateTextureFromFileEx failed.", result, "..\\..\\out\\video\\dx9\\dx9texture", 2804);
        return false;
    }
    texture.setDeviceTexture(made, pool);
    made->Release();
    const D3DRESOURCETYPE kind = texture.deviceTexture()->GetType();
    texture.textureKind = kind == D3DRTYPE_CUBETEXTURE ? 5 : kind == D3DRTYPE_VOLUMETEXTURE ? 6 : GTexture::kKind2D;
    uint32_t width = info.Width;
    uint32_t height = info.Height;
    D3DFORMAT format = info.Format;
    if (kind == D3DRTYPE_TEXTURE) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(static_cast<IDirect3DTexture9*>(texture.deviceTexture())->GetLevelDesc(0, &desc))) {
            width = desc.Width;
            height = desc.Height;
            format = desc.Format;
        }
    }
    texture.usedWidth = static_cast<int16_t>(std::min<uint32_t>(info.Width, INT16_MAX));
    texture.usedHeight = static_cast<int16_t>(std::min<uint32_t>(info.Height, INT16_MAX));
    texture.allocatedWidth = static_cast<int16_t>(std::min<uint32_t>(width, INT16_MAX));
    texture.allocatedHeight = static_cast<int16_t>(std::min<uint32_t>(height, INT16_MAX));
    texture.pixelFormat = static_cast<int32_t>(format);
    auto setFlag = [&texture](uint32_t flag, bool on) { texture.flags = on ? texture.flags | flag : texture.flags & ~flag; };
    const bool alpha = formatHasAlpha(format);
    setFlag(GTexture::kMipLevels, info.MipLevels > 1);
    setFlag(kTextureGrey, format == D3DFMT_L8 || format == D3DFMT_A8L8);
    setFlag(kTextureHasAlpha, alpha);
    texture.setOpaqueTexels(false);
    setFlag(kTextureAlphaTested, (alpha && (creation & kCreateAlphaTested) != 0) || format == D3DFMT_DXT1);
    setFlag(GTexture::kPadded, false);
    // Surfaces and plain textures from D3DX hold their rows top first.
    const bool flipped = texture.textureKind < 5;
    setFlag(GTexture::kUpsideDown, flipped != ((creation & kCreateFlip) != 0));
    setFlag(kTextureFailed, false);
    return true;
}

bool GDX9RenderState::loadTexture(GTextureHandle& handle, const wchar_t* url, const wchar_t* file, int32_t type,
                                  int32_t reload, GImageBuffer* image, uint32_t flags, int32_t)
{
    handle.release();
    const bool named = url != nullptr && url[0] != 0;
    GDX9Texture* chosen = nullptr;
    GDX9Texture* spare = nullptr;
    for (GDX9Texture* texture : textures_) {
        const bool sameName = named && texture->name.equalsText(url);
        if (sameName && texture->cacheKey == static_cast<int32_t>(flags)) {
            if (texture->isValid()) {
                handle.assign(texture);
                if (reload != 0)
                    return loadTextureFile(*texture, url, file, type, image, flags);
                return (texture->flags & kTextureFailed) == 0;
            }
            texture->flags |= GTexture::kKept;
            chosen = texture;
            break;
        }
        if (!sameName && spare == nullptr && texture->refCount == 0 && (!texture->isValid() || !texture->isKept()))
            spare = texture;
    }
    GDX9Texture* texture = chosen != nullptr ? chosen : spare != nullptr ? spare : makeTexture();
    handle.assign(texture);
    return loadTextureFile(*texture, url, file, type, image, flags);
}

bool GDX9RenderState::findTexture(GTextureHandle& handle, const wchar_t* name, int32_t key)
{
    if (name == nullptr)
        return false;
    for (GDX9Texture* texture : textures_) {
        if (texture->cacheKey == key && texture->name.equalsText(name) && texture->isValid()) {
            handle.assign(texture);
            return true;
        }
    }
    return false;
}

// A texture released for reloading lets its handle go, so that its node loads it again.
bool GDX9RenderState::checkTexture(GTextureHandle& handle)
{
    const auto* texture = dynamic_cast<const GDX9Texture*>(handle.texture());
    if (texture != nullptr && !texture->isValid() && (texture->flags & GTexture::kReloadAfterReset) != 0 &&
        (texture->flags & kTextureFailed) == 0)
        handle.release();
    return false;
}

bool GDX9RenderState::purgeTextures()
{
    bool freed = false;
    std::vector<GDX9Texture*> gone;
    for (GDX9Texture* texture : textures_) {
        if (texture->refCount > 0)
            continue;
        const bool created = texture->isValid() && (texture->flags & GTexture::kInvalid) != 0;
        if (created && texture->isKept() && frameNumber - texture->lastUsedFrame < kPersistentFrames)
            continue;
        if (created && !texture->isKept())
            freed = true;
        gone.push_back(texture);
    }
    for (GDX9Texture* texture : gone)
        deleteTexture(texture);
    return freed;
}

template <class Chosen>
bool GDX9RenderState::evictTextures(int32_t count, Chosen chosen)
{
    int32_t went = 0;
    for (GDX9Texture* texture : textures_) {
        if (chosen(*texture) && texture->isValid()) {
            forgetBoundTexture(texture);
            texture->releaseDeviceTexture();
            ++went;
        }
        texture->flags &= ~GTexture::kBoundThisFrame;
    }
    return went > count;
}

bool GDX9RenderState::releaseSomeTextures(int32_t count)
{
    return evictTextures(count, [](const GDX9Texture& t) { return (t.flags & GTexture::kBoundThisFrame) == 0; });
}

bool GDX9RenderState::releaseOldTextures(int32_t age, int32_t count)
{
    return evictTextures(count, [this, age](const GDX9Texture& t) {
        return (t.flags & GTexture::kBoundThisFrame) == 0 && frameNumber - t.lastUsedFrame > age;
    });
}

bool GDX9RenderState::releaseOversizedTextures(int32_t count)
{
    const int32_t limitW = textureOptions_.maxWidth;
    const int32_t limitH = textureOptions_.maxHeight;
    return evictTextures(count - 1, [limitW, limitH](const GDX9Texture& t) {
        return t.allocatedWidth > limitW || t.allocatedHeight > limitH;
    });
}

int32_t GDX9RenderState::releaseAllTextures(bool reload)
{
    for (GDX9Texture* texture : textures_) {
        if ((static_cast<uint32_t>(texture->cacheKey) & GTexture::kNeverReleased) != 0)
            continue;
        texture->releaseDeviceTexture();
        texture->flags &= ~GTexture::kBoundThisFrame;
        if (reload)
            texture->flags |= GTexture::kReloadAfterReset;
    }
    clearBoundTextures();
    texturesReleased_ = true;
    return 0;
}

void GDX9RenderState::largestTextureSize(int32_t& width, int32_t& height, int32_t& count)
{
    width = height = count = 0;
    for (const GDX9Texture* texture : textures_) {
        if (!texture->isValid())
            continue;
        width = std::max<int32_t>(width, texture->allocatedWidth);
        height = std::max<int32_t>(height, texture->allocatedHeight);
        ++count;
    }
}

int32_t GDX9RenderState::deleteAllTextures()
{
    for (GDX9Texture* texture : textures_)
        delete texture;
    textures_.clear();
    clearBoundTextures();
    return 0;
}

void GDX9RenderState::purgeResources()
{
    purgeTextures();
    purgeMaterials();
    purgeLights();
    purgeShaders();
}

void GDX9RenderState::releaseForReset()
{
    loseEffects();
    // Effects hold default-pool targets; the nodes compile their shaders again after the reset.
    releaseShaders(false);
    occlusion_.release();
    savedTargets_.clear();
    scratchSurface_.reset();
    releaseAllTextures(false);
    purgeMaterials();
    purgeLights();
    purgeTextures();
}

// An empty cube map of edge x edge faces (one level) for the faces copied into it.
bool GDX9RenderState::createRenderTargetTexture(GTextureHandle& handle, int32_t width, int32_t, uint32_t flags)
{
    return createCubeTexture(handle, D3DFMT_UNKNOWN, width, flags);
}

// The faces' format when the device takes it for cube maps, else the best format with alpha.
bool GDX9RenderState::createCubeTexture(GTextureHandle& handle, int32_t deviceFormat, int32_t width, uint32_t)
{
    if (d3dDevice_ == nullptr || width < 1 || width > std::max(textureOptions_.maxWidth, 1))
        return false;
    auto* cube = new GDX9CubeTexture;
    textures_.push_back(cube);
    handle.assign(cube);
    const auto wanted = static_cast<D3DFORMAT>(deviceFormat);
    const D3DFORMAT format =
        wanted != D3DFMT_UNKNOWN && device_ != nullptr && device_->checkFormat(wanted, D3DRTYPE_CUBETEXTURE, 0) ? wanted
        : textureFormats_[kA8R8G8B8] != D3DFMT_UNKNOWN ? textureFormats_[kA8R8G8B8]
                                                       : chooseTextureFormat(5, kPixelRGBA, 0);
    IDirect3DCubeTexture9* made = nullptr;
    lastResult = d3dDevice_->CreateCubeTexture(static_cast<uint32_t>(width), 1, 0, format, D3DPOOL_MANAGED, &made,
                                               nullptr);
    if (FAILED(lastResult) || made == nullptr) {
        cube->flags |= kTextureFailed;
        return false;
    }
    cube->setDeviceTexture(made, D3DPOOL_MANAGED);
    made->Release();
    cube->allocatedWidth = cube->allocatedHeight = static_cast<int16_t>(std::min(width, int32_t{INT16_MAX}));
    cube->usedWidth = cube->allocatedWidth;
    cube->usedHeight = cube->allocatedHeight;
    cube->pixelFormat = static_cast<int32_t>(format);
    cube->flags &= ~kTextureFailed;
    return true;
}

// The source's first level scaled onto the destination's: a 2D texture's level 0, or face (0 to 5: +x, -x,
// +y, -y, +z, -z) of a cube map's; 1, or 0.
int32_t GDX9RenderState::copyTexture(GTextureHandle& source, GTextureHandle& destination, int32_t face, int32_t,
                                     int32_t, int32_t)
{
    auto* from = dynamic_cast<GDX9Texture*>(source.texture());
    auto* to = dynamic_cast<GDX9Texture*>(destination.texture());
    if (from == nullptr || to == nullptr || face < 0 || face > 5 || from->deviceTexture() == nullptr ||
        to->deviceTexture() == nullptr)
        return 0;
    const auto levelSurface = [face](IDirect3DBaseTexture9* texture, IDirect3DSurface9** surface) {
        if (texture->GetType() == D3DRTYPE_TEXTURE)
            return static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, surface);
        if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
            return static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(
                static_cast<D3DCUBEMAP_FACES>(face), 0, surface);
        return HRESULT{D3DERR_INVALIDCALL};
    };
    IDirect3DSurface9* sourceSurface = nullptr;
    IDirect3DSurface9* faceSurface = nullptr;
    HRESULT result = levelSurface(from->deviceTexture(), &sourceSurface);
    if (SUCCEEDED(result))
        result = levelSurface(to->deviceTexture(), &faceSurface);
    if (SUCCEEDED(result))
        result = D3DXLoadSurfaceFromSurface(faceSurface, nullptr, nullptr, sourceSurface, nullptr, nullptr,
                                            D3DX_DEFAULT, 0);
    if (faceSurface != nullptr)
        faceSurface->Release();
    if (sourceSurface != nullptr)
        sourceSurface->Release();
    lastResult = result;
    return SUCCEEDED(result) ? 1 : 0;
}

// A texture made from a file is read again from it.
bool GDX9RenderState::restoreTexture(GTextureHandle& handle)
{
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    if (texture == nullptr || texture->isValid() || texture->secondName.isEmpty() ||
        (texture->flags & kTextureFailed) != 0)
        return false;
    const GString url = texture->name;
    const GString file = texture->secondName;
    return loadTextureFile(*texture, url.text(), file.text(), texture->fileType, nullptr,
                           static_cast<uint32_t>(texture->cacheKey));
}
