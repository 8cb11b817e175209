#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/D3DXImageLoading.h"
#include "device/dx9/GDX9CubeTexture.h"
#include "device/dx9/GDX9DeviceSurface.h"
#include "device/dx9/GDX9Texture.h"
#include "device/dx9/GDX9WritableTexture.h"
#include "io/GFile.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageSurface.h"
#include "media/movie/DSPlayerTex.h"
#include "platform/d3d9/D3D9PixelFormats.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/ddraw/DirectDraw.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// The texture list: texture objects made, shared by URL, filled from decoded images and device surfaces,
// evicted and purged.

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
// Wait, read only, no system lock.
constexpr uint32_t kDirectDrawReadLock = 0x811;
// A persistent texture without references stays this many frames after its last use.
constexpr int32_t kPersistentFrames = 1000;

// The pool and usage a texture of the creation flags is made in.
void texturePool(uint32_t creation, const D3DCAPS9& caps, D3DPOOL& pool, uint32_t& usage)
{
    pool = D3DPOOL_MANAGED;
    usage = 0;
    if ((creation & kCreateDynamic) != 0) {
        pool = D3DPOOL_DEFAULT;
        if ((caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES) != 0)
            usage |= D3DUSAGE_DYNAMIC;
    }
    if ((creation & kCreateSystemMemory) != 0)
        pool = D3DPOOL_SYSTEMMEM;
}

// The stream's bytes from its start, at most cap of them; false when it cannot be read whole.
bool readStreamBytes(IStream* stream, uint64_t cap, std::vector<uint8_t>& bytes)
{
    STATSTG stat{};
    LARGE_INTEGER start{};
    start.QuadPart = 0;
    if (stream == nullptr || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
        stat.cbSize.QuadPart > cap || stat.cbSize.QuadPart > UINT32_MAX ||
        FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
        return false;
    bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
    uint32_t read = 0;
    return SUCCEEDED(stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &read)) && read == bytes.size();
}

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

// The surface of the rectangle answered: a null or out-of-surface one is the whole surface.
RECT sourceArea(uint32_t width, uint32_t height, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const RECT whole{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || int64_t{x} + w > whole.right || int64_t{y} + h > whole.bottom)
        return whole;
    return {x, y, x + w, y + h};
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

std::shared_ptr<GWritableTexture> GDX9RenderState::writableTexture(GTextureHandle& handle)
{
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    IDirect3DBaseTexture9* object = texture != nullptr ? texture->deviceTexture() : nullptr;
    const ComRef<IDirect3DTexture9> plain = comQuery<IDirect3DTexture9>(object, IID_IDirect3DTexture9);
    return plain ? std::make_shared<GDX9WritableTexture>(plain.get()) : nullptr;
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
    setFlag(kTextureHasAlpha, GDX9Texture::formatHasAlpha(desc.Format));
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
    ImageTraits traits;
    HRESULT result = fillTextureOnce(texture, image, creation, traits);
    // Out of texture memory: room is made a step at a time, and the texture made again under the formats
    // and size limit then in force. The purges that make room pass over it, held or not.
    struct Hold {
        GDX9Texture& texture;
        explicit Hold(GDX9Texture& t) : texture(t) { ++texture.refCount; }
        ~Hold() { --texture.refCount; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    } hold(texture);
    while (result == D3DERR_OUTOFVIDEOMEMORY && reduceTextureMemory(&image))
        result = fillTextureOnce(texture, image, creation, traits);
    if (result == D3DERR_OUTOFVIDEOMEMORY)
        reportD3DError(L"D3DXCreateTexture failed.", result, GDX9Texture::kReportSource, 0);
    return SUCCEEDED(result);
}

HRESULT GDX9RenderState::fillTextureOnce(GDX9Texture& texture, GImageBuffer& image, uint32_t creation,
                                         ImageTraits& traits)
{
    texture.flags |= kTextureFailed;
    if (d3dDevice_ == nullptr || image.pixels == nullptr || image.width <= 0 || image.height <= 0)
        return E_FAIL;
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
            return E_FAIL;
    }

    // The pixels go up as grey bytes or as RGBA; the device format is the nearest the device takes. Asked
    // once, of the image as read: a second try sees its pixels converted.
    if (!traits.known) {
        traits.known = true;
        traits.grey = isGreyFormat(image.format) && !image.hasColorKey && textureFormats_[kL8] != D3DFMT_UNKNOWN;
        traits.transparentColor = image.hasColorKey;
        traits.alpha = !traits.grey && (traits.transparentColor || pixelFormatHasAlpha(image.format) || image.hasAlpha);
        // An alpha channel whose every texel is opaque leaves the shape opaque.
        traits.opaqueTexels = traits.alpha && !image.hasTranslucentPixel();
    }
    const bool grey = traits.grey;
    const bool transparentColor = traits.transparentColor;
    const bool alpha = traits.alpha;
    const bool opaqueTexels = traits.opaqueTexels;
    if (!grey && image.format != kPixelRGBA && image.convertToRgba() < 0)
        return E_FAIL;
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
    texturePool(creation, caps_, pool, usage);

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
        // Running out of memory is told by the caller, once no room can be made.
        if (loaded != D3DERR_OUTOFVIDEOMEMORY)
            reportD3DError(L"D3DXCreateTexture failed.", loaded, GDX9Texture::kReportSource, 0);
        return loaded;
    }
    if (mipmaps && made->GetLevelCount() > 1 && SUCCEEDED(D3DXFilterTexture(made, nullptr, 0, D3DX_DEFAULT)))
        texture.flags |= GTexture::kMipLevels;
    D3DSURFACE_DESC desc{};
    made->GetLevelDesc(0, &desc);
    texture.setDeviceTexture(made, pool);
    made->Release();
    lastResult = loaded;
    if ((creation & kCreatePreload) != 0)
        texture.deviceTexture()->PreLoad();

    texture.textureKind = GTexture::kKind2D;
    texture.allocatedWidth = static_cast<int16_t>(std::min<uint32_t>(desc.Width, INT16_MAX));
    texture.allocatedHeight = static_cast<int16_t>(std::min<uint32_t>(desc.Height, INT16_MAX));
    texture.usedWidth = static_cast<int16_t>(std::min(padded ? image.width : width, int32_t{INT16_MAX}));
    texture.usedHeight = static_cast<int16_t>(std::min(padded ? image.height : height, int32_t{INT16_MAX}));
    texture.pixelFormat = static_cast<int32_t>(desc.Format);
    auto setFlag = [&texture](uint32_t flag, bool on) { texture.flags = on ? texture.flags | flag : texture.flags & ~flag; };
    const bool formatAlpha = GDX9Texture::formatHasAlpha(desc.Format);
    setFlag(kTextureGrey, grey || image.isGrey());
    setFlag(kTextureHasAlpha, formatAlpha);
    texture.setOpaqueTexels(formatAlpha && opaqueTexels);
    setFlag(kTextureAlphaTested, transparentColor || (formatAlpha && (creation & kCreateAlphaTested) != 0) ||
                                     desc.Format == D3DFMT_DXT1);
    setFlag(GTexture::kPadded, padded);
    setFlag(GTexture::kUpsideDown, (creation & kCreateFlip) != 0);
    setFlag(kTextureFailed, false);
    return D3D_OK;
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
    const bool readable = file != nullptr && liesBelowAllowedRoot(file);
    // A file the loader holds only as a stream (opened under its own rules) goes to D3DX from its bytes.
    if (!readable && image != nullptr && image->sourceStream)
        return loadTextureThroughD3DX(texture, file, type, creation, image);
    if (!readable) {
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
                                             uint32_t creation, const GImageBuffer* streamed)
{
    texture.flags |= kTextureFailed;
    if (d3dDevice_ == nullptr)
        return false;
    std::vector<uint8_t> bytes;
    if (streamed != nullptr && !readStreamBytes(streamed->sourceStream.get(), streamed->allocationCap, bytes)) {
        lastResult = E_FAIL;
        reportD3DError(L"D3DXCreateTexture GetStreamData failed.", lastResult, GDX9Texture::kReportSource, 2607);
        return false;
    }
    const bool inMemory = streamed != nullptr;
    const auto size = static_cast<uint32_t>(bytes.size());
    const bool mipmaps = (creation & kCreateNoMipmaps) == 0 && (mipFilter_ != 0 || (creation & kCreateMipmaps) != 0);
    const uint32_t levels = mipmaps ? D3DX_DEFAULT : 1u;
    const D3DPOOL pool = (creation & kCreateSystemMemory) != 0 ? D3DPOOL_SYSTEMMEM : D3DPOOL_MANAGED;
    const uint32_t side = (creation & 0x2000u) != 0 ? D3DX_DEFAULT_NONPOW2 : D3DX_DEFAULT;
    D3DXImageLimits limits;
    D3DXIMAGE_INFO info{};
    if (type == 42 && FAILED(inMemory ? D3DXGetImageInfoFromFileInMemory(bytes.data(), size, &info, &limits)
                                      : D3DXGetImageInfoFromFileW(file, &info, &limits)))
        info.ResourceType = D3DRTYPE_TEXTURE;
    IDirect3DBaseTexture9* made = nullptr;
    HRESULT result = E_FAIL;
    if (type == 42 && info.ResourceType == D3DRTYPE_CUBETEXTURE) {
        IDirect3DCubeTexture9* cube = nullptr;
        result = inMemory ? D3DXCreateCubeTextureFromFileInMemoryEx(d3dDevice_, bytes.data(), size, D3DX_DEFAULT, levels, 0,
                                                                    D3DFMT_UNKNOWN, pool, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                                    &info, nullptr, &cube, &limits)
                          : D3DXCreateCubeTextureFromFileExW(d3dDevice_, file, D3DX_DEFAULT, levels, 0, D3DFMT_UNKNOWN,
                                                             pool, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &cube,
                                                             &limits);
        made = cube;
    } else if (type == 42 && info.ResourceType == D3DRTYPE_VOLUMETEXTURE) {
        IDirect3DVolumeTexture9* volume = nullptr;
        result = inMemory ? D3DXCreateVolumeTextureFromFileInMemoryEx(
                                d3dDevice_, bytes.data(), size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, levels, 0,
                                D3DFMT_UNKNOWN, pool, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &volume, &limits)
                          : D3DXCreateVolumeTextureFromFileExW(d3dDevice_, file, D3DX_DEFAULT, D3DX_DEFAULT,
                                                               D3DX_DEFAULT, levels, 0, D3DFMT_UNKNOWN, pool,
                                                               D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &volume,
                                                               &limits);
        made = volume;
    } else {
        IDirect3DTexture9* plain = nullptr;
        result = inMemory ? D3DXCreateTextureFromFileInMemoryEx(d3dDevice_, bytes.data(), size, side, side, levels, 0,
                                                                D3DFMT_UNKNOWN, pool, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                                &info, nullptr, &plain, &limits)
                          : D3DXCreateTextureFromFileExW(d3dDevice_, file, side, side, levels, 0, D3DFMT_UNKNOWN, pool,
                                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &plain, &limits);
        made = plain;
    }
    lastResult = result;
    if (FAILED(result) || made == nullptr) {
        reportD3DError(L"D3DXCreateTextureFromFileEx failed.", result, GDX9Texture::kReportSource, 2804);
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
    const bool alpha = GDX9Texture::formatHasAlpha(format);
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
int32_t GDX9RenderState::evictTextures(Chosen chosen)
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
    return went;
}

bool GDX9RenderState::releaseSomeTextures(int32_t count)
{
    return evictTextures([](const GDX9Texture& t) { return (t.flags & GTexture::kBoundThisFrame) == 0; }) > count;
}

bool GDX9RenderState::releaseOldTextures(int32_t age, int32_t count)
{
    return evictTextures([this, age](const GDX9Texture& t) {
        return (t.flags & GTexture::kBoundThisFrame) == 0 && frameNumber - t.lastUsedFrame > age;
    }) > count;
}

bool GDX9RenderState::releaseOversizedTextures(int32_t count)
{
    const int32_t limitW = textureOptions_.maxWidth;
    const int32_t limitH = textureOptions_.maxHeight;
    return evictTextures([limitW, limitH](const GDX9Texture& t) {
        return t.allocatedWidth > limitW || t.allocatedHeight > limitH;
    }) > count - 1;
}

// Textures of a format the best entries no longer name, or larger than the size limit; the number released.
int32_t GDX9RenderState::evictMismatchedTextures()
{
    const D3DFORMAT bestRgb = textureFormats_[kBestRgb];
    const D3DFORMAT rgb = textureFormats_[kR8G8B8];
    const D3DFORMAT xrgb = textureFormats_[kX8R8G8B8];
    const D3DFORMAT argb = textureFormats_[kA8R8G8B8];
    const bool argbLowered = textureFormats_[kBestRgba] != D3DFMT_UNKNOWN &&
                             textureFormats_[kBestRgba] == textureFormats_[kA1R5G5B5];
    const int32_t limitW = textureOptions_.maxWidth;
    const int32_t limitH = textureOptions_.maxHeight;
    // While the best RGB entry is still a 24- or 32-bit one, its textures stay: they would come back the same.
    return evictTextures([&](const GDX9Texture& t) {
        const auto format = static_cast<D3DFORMAT>(t.pixelFormat);
        const bool known = format != D3DFMT_UNKNOWN;
        return (known && format != bestRgb && (format == rgb || format == xrgb)) || (argbLowered && known && format == argb) ||
               t.allocatedWidth > limitW || t.allocatedHeight > limitH;
    });
}

// Each step answers true once it made room: the texture that did not fit is then made again, under the
// formats and the size limit as they now stand.
bool GDX9RenderState::reduceTextureMemory(const GImageBuffer* image)
{
    if (purgeTextures())
        return true;
    FormatEntry lowered = kFormatEntries;
    if (textureFormats_[kBestRgb] != D3DFMT_UNKNOWN &&
        (textureFormats_[kBestRgb] == textureFormats_[kX8R8G8B8] ||
         textureFormats_[kBestRgb] == textureFormats_[kR8G8B8]) &&
        textureFormats_[kRgb16] != D3DFMT_UNKNOWN) {
        textureFormats_[kBestRgb] = textureFormats_[kRgb16];
        lowered = kBestRgb;
    } else if (textureFormats_[kBestRgba] != D3DFMT_UNKNOWN &&
               textureFormats_[kBestRgba] == textureFormats_[kA8R8G8B8] &&
               textureFormats_[kA1R5G5B5] != D3DFMT_UNKNOWN) {
        textureFormats_[kBestRgba] = textureFormats_[kA1R5G5B5];
        lowered = kBestRgba;
    }
    int32_t largestW = 0;
    int32_t largestH = 0;
    int32_t count = 0;
    largestTextureSize(largestW, largestH, count);
    if (image != nullptr) {
        largestW = std::max(largestW, image->width);
        largestH = std::max(largestH, image->height);
    }
    // A texture released makes room, however few went.
    if (evictMismatchedTextures() > 0 || lowered != kFormatEntries)
        return true;
    if (textureOptions_.maxWidth < 256 && textureFormats_[kPalette] != D3DFMT_UNKNOWN &&
        textureFormats_[kBestRgb] != D3DFMT_UNKNOWN) {
        textureFormats_[kBestRgb] = D3DFMT_UNKNOWN;
        evictMismatchedTextures();
        return true;
    }
    if (textureManager && (largestW > textureOptions_.minWidth || largestH > textureOptions_.minHeight)) {
        const int32_t half = std::max(largestW, largestH) / 2;
        const int32_t width = std::max(std::min(textureOptions_.maxWidth, half), textureOptions_.minWidth);
        const int32_t height = std::max(std::min(textureOptions_.maxHeight, half), textureOptions_.minHeight);
        const bool smaller = width < textureOptions_.maxWidth || height < textureOptions_.maxHeight;
        textureOptions_.maxWidth = width;
        textureOptions_.maxHeight = height;
        evictMismatchedTextures();
        if (smaller)
            return true;
    }
    texturesReleased_ = false;
    return false;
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

// A description record names a GL texture: nothing of this device.
bool GDX9RenderState::createTextureFromRecord(const GTextureDescription&)
{
    return false;
}

int32_t GDX9RenderState::pixelFormatInfo(int32_t format, GPixelFormatDescription& description)
{
    const DDPIXELFORMAT known = d3dFormatToPixelFormat(static_cast<D3DFORMAT>(format));
    if (known.dwRGBBitCount != 0) {
        description.bitCount = static_cast<int32_t>(known.dwRGBBitCount);
        description.redMask = known.dwRBitMask;
        description.greenMask = known.dwGBitMask;
        description.blueMask = known.dwBBitMask;
        description.alphaMask = known.dwRGBAlphaBitMask;
    }
    return -1;
}

bool GDX9RenderState::textureFromSurface(GTextureHandle& handle, GDeviceSurface* surface, int32_t x, int32_t y,
                                         int32_t width, int32_t height, uint32_t flags)
{
    auto* texture = dynamic_cast<GDX9Texture*>(handle.texture());
    if (texture == nullptr) {
        texture = makeTexture();
        handle.assign(texture);
    }
    forgetBoundTexture(texture);
    if (surface == nullptr || surface->object == nullptr) {
        texture->releaseDeviceTexture();
        return false;
    }
    IDirect3DSurface9* d3dSurface = nullptr;
    if (SUCCEEDED(surface->object->QueryInterface(IID_IDirect3DSurface9, reinterpret_cast<void**>(&d3dSurface))) &&
        d3dSurface != nullptr) {
        bool made = fillTextureFromSurface(*texture, d3dSurface, x, y, width, height, flags);
        while (!made && lastResult == D3DERR_OUTOFVIDEOMEMORY && reduceTextureMemory(nullptr))
            made = fillTextureFromSurface(*texture, d3dSurface, x, y, width, height, flags);
        d3dSurface->Release();
        return made;
    }
    IDirectDrawSurface* drawSurface = nullptr;
    if (FAILED(surface->object->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&drawSurface))) ||
        drawSurface == nullptr) {
        texture->flags |= kTextureFailed;
        return false;
    }
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(desc);
    bool made = false;
    if (SUCCEEDED(drawSurface->Lock(nullptr, &desc, kDirectDrawReadLock, nullptr)) && desc.lpSurface != nullptr) {
        const D3DFORMAT d3dFormat = pixelFormatToD3DFormat(desc.ddpfPixelFormat);
        const auto format = static_cast<int32_t>(d3dFormat);
        const auto w = static_cast<int32_t>(desc.dwWidth);
        const auto h = static_cast<int32_t>(desc.dwHeight);
        GImageBuffer image;
        // Rows padded past their pixels are gathered first: the image takes them packed.
        std::vector<uint8_t> packed;
        uint8_t* pixels = static_cast<uint8_t*>(desc.lpSurface);
        if (d3dFormat != D3DFMT_UNKNOWN && image.wrapMemory(pixels, format, w, h) >= 0 && image.pitch != desc.lPitch &&
            image.pitch > 0 && image.pitch < desc.lPitch) {
            const auto row = static_cast<size_t>(image.pitch);
            packed.resize(row * static_cast<size_t>(h));
            for (int32_t r = 0; r < h; ++r)
                std::memcpy(packed.data() + row * static_cast<size_t>(r),
                            pixels + static_cast<ptrdiff_t>(desc.lPitch) * r, row);
            image.wrapMemory(packed.data(), format, w, h);
        }
        made = d3dFormat != D3DFMT_UNKNOWN && image.pixels != nullptr &&
               (image.pitch == desc.lPitch || !packed.empty()) && fillTextureFromImage(*texture, image, flags);
        drawSurface->Unlock(desc.lpSurface);
    }
    drawSurface->Release();
    if (!made)
        texture->flags |= kTextureFailed;
    return made;
}

// The source rectangle copied over the whole of a new texture's level 0, under the mip-map, compression and
// size rules of images; the texture holds its rows top first.
bool GDX9RenderState::fillTextureFromSurface(GDX9Texture& texture, IDirect3DSurface9* source, int32_t x, int32_t y,
                                             int32_t width, int32_t height, uint32_t flags)
{
    texture.flags |= kTextureFailed;
    D3DSURFACE_DESC desc{};
    if (d3dDevice_ == nullptr || FAILED(source->GetDesc(&desc)))
        return false;
    const RECT area = sourceArea(desc.Width, desc.Height, x, y, width, height);
    auto w = static_cast<uint32_t>(area.right - area.left);
    auto h = static_cast<uint32_t>(area.bottom - area.top);
    const GTextureOptions& o = textureOptions_;
    const auto largestW = static_cast<uint32_t>(std::max(o.maxWidth, 1));
    const auto largestH = static_cast<uint32_t>(std::max(o.maxHeight, 1));
    const bool exactSize = (flags & kCreateKeepSize) != 0 && !o.powerOfTwo && !nonPowerOfTwoConditional_ &&
                           w <= largestW && h <= largestH;
    const bool notPowerOfTwo = exactSize && (!isPowerOfTwo(static_cast<int32_t>(w)) || !isPowerOfTwo(static_cast<int32_t>(h)));
    w = std::min(w, largestW);
    h = std::min(h, largestH);
    bool mipmaps = !notPowerOfTwo && (flags & kCreateNoMipmaps) == 0 && (mipFilter_ != 0 || (flags & kCreateMipmaps) != 0);
    D3DFORMAT format = desc.Format;
    const bool compress = (compressedTextures || (flags & kCreateCompress) != 0) && (flags & kCreateDynamic) == 0 &&
                          !exactSize && w % 4 == 0 && h % 4 == 0;
    if (compress) {
        const bool opaque = format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 || format == D3DFMT_X8B8G8R8;
        const bool withAlpha = format == D3DFMT_A8R8G8B8 || format == D3DFMT_A8B8G8R8;
        const D3DFORMAT wanted = opaque ? D3DFMT_DXT1 : withAlpha ? D3DFMT_DXT5 : D3DFMT_UNKNOWN;
        if (wanted != D3DFMT_UNKNOWN && device_ != nullptr && device_->checkFormat(wanted, D3DRTYPE_TEXTURE, 0))
            format = wanted;
    }
    D3DPOOL pool = D3DPOOL_MANAGED;
    uint32_t usage = 0;
    texturePool(flags, caps_, pool, usage);
    uint32_t levels = mipmaps ? 0u : 1u;
    lastResult = D3DXCheckTextureRequirements(d3dDevice_, &w, &h, &levels, usage, &format, pool);
    if (FAILED(lastResult))
        return false;
    texture.releaseDeviceTexture();
    IDirect3DTexture9* made = nullptr;
    lastResult = D3DXCreateTexture(d3dDevice_, w, h, levels, usage, format, pool, &made);
    if (FAILED(lastResult) || made == nullptr)
        return false;
    IDirect3DSurface9* level0 = nullptr;
    lastResult = made->GetSurfaceLevel(0, &level0);
    if (SUCCEEDED(lastResult)) {
        lastResult = D3DXLoadSurfaceFromSurface(level0, nullptr, nullptr, source, nullptr, &area, D3DX_FILTER_NONE, 0);
        level0->Release();
    }
    if (FAILED(lastResult)) {
        made->Release();
        return false;
    }
    mipmaps = mipmaps && made->GetLevelCount() > 1 && SUCCEEDED(D3DXFilterTexture(made, nullptr, 0, D3DX_DEFAULT));
    D3DSURFACE_DESC level{};
    made->GetLevelDesc(0, &level);
    texture.setDeviceTexture(made, pool);
    made->Release();
    texture.textureKind = GTexture::kKind2D;
    texture.allocatedWidth = texture.usedWidth = static_cast<int16_t>(std::min<uint32_t>(level.Width, INT16_MAX));
    texture.allocatedHeight = texture.usedHeight = static_cast<int16_t>(std::min<uint32_t>(level.Height, INT16_MAX));
    texture.pixelFormat = static_cast<int32_t>(level.Format);
    auto setFlag = [&texture](uint32_t flag, bool on) { texture.flags = on ? texture.flags | flag : texture.flags & ~flag; };
    const bool alpha = GDX9Texture::formatHasAlpha(level.Format);
    setFlag(GTexture::kMipLevels, mipmaps);
    setFlag(kTextureGrey, level.Format == D3DFMT_L8);
    setFlag(kTextureHasAlpha, alpha);
    texture.setOpaqueTexels(false);
    setFlag(kTextureAlphaTested, (alpha && (flags & kCreateAlphaTested) != 0) || level.Format == D3DFMT_DXT1);
    setFlag(GTexture::kPadded, notPowerOfTwo);
    setFlag(GTexture::kUpsideDown, false);
    setFlag(kTextureFailed, false);
    return true;
}

bool GDX9RenderState::attachMoviePlayer(DSPlayerTex& player)
{
    if (d3dDevice_ == nullptr)
        return false;
    player.setDevice(d3dDevice_);
    return true;
}
