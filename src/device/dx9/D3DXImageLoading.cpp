#include "device/dx9/D3DXImageLoading.h"

#include "base/GString.h"
#include "device/dx9/D3DXImageDecode.h"
#include "media/image/GImageBuffer.h"
#include "platform/d3d9/D3D9Blocks.h"
#include "platform/d3d9/D3D9Gl.h"
#include "platform/d3d9/D3D9Pixels.h"
#include "platform/posix/PosixFile.h"
#include "vrml/GvMemoryBudget.h"

// Half floats converted by bits, without the table in libImath: the programs do not link it.
#define IMATH_HALF_NO_LOOKUP_TABLE
#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// One reference owned until the holder goes or hands it on.
template <class T>
struct Held {
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (object != nullptr)
            object->Release();
    }
    T* take() { return std::exchange(object, nullptr); }
    T* object = nullptr;
};

struct Texel {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};

bool isFloatFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
        return true;
    default:
        return false;
    }
}

bool hasTexels(D3DFORMAT format) { return d3d9PixelsConvertible(format) || isFloatFormat(format); }

float readHalf(const uint8_t* p)
{
    uint16_t bits = 0;
    std::memcpy(&bits, p, 2);
    Imath::half value;
    value.setBits(bits);
    return float(value);
}

void writeHalf(float value, uint8_t* p)
{
    const uint16_t bits = Imath::half(value).bits();
    std::memcpy(p, &bits, 2);
}

float readFloat(const uint8_t* p)
{
    float value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

// Channels missing from a format read as 1, as the device samples them.
Texel readTexel(D3DFORMAT format, const uint8_t* p)
{
    switch (format) {
    case D3DFMT_R16F: return {readHalf(p), 1, 1, 1};
    case D3DFMT_G16R16F: return {readHalf(p), readHalf(p + 2), 1, 1};
    case D3DFMT_A16B16G16R16F: return {readHalf(p), readHalf(p + 2), readHalf(p + 4), readHalf(p + 6)};
    case D3DFMT_R32F: return {readFloat(p), 1, 1, 1};
    case D3DFMT_G32R32F: return {readFloat(p), readFloat(p + 4), 1, 1};
    case D3DFMT_A32B32G32R32F: return {readFloat(p), readFloat(p + 4), readFloat(p + 8), readFloat(p + 12)};
    default: {
        const uint32_t argb = d3d9ReadPixel(format, p);
        constexpr float kScale = 1.0f / 255.0f;
        return {float((argb >> 16) & 0xFF) * kScale, float((argb >> 8) & 0xFF) * kScale, float(argb & 0xFF) * kScale,
                float(argb >> 24) * kScale};
    }
    }
}

uint32_t toArgb(const Texel& texel)
{
    const auto byte = [](float value) {
        return uint32_t(std::lround(std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f) * 255.0f));
    };
    return byte(texel.a) << 24 | byte(texel.r) << 16 | byte(texel.g) << 8 | byte(texel.b);
}

void writeTexel(D3DFORMAT format, const Texel& texel, uint8_t* p)
{
    const float channels[4] = {texel.r, texel.g, texel.b, texel.a};
    switch (format) {
    case D3DFMT_R16F: writeHalf(texel.r, p); return;
    case D3DFMT_G16R16F:
        for (int c = 0; c < 2; ++c)
            writeHalf(channels[c], p + c * 2);
        return;
    case D3DFMT_A16B16G16R16F:
        for (int c = 0; c < 4; ++c)
            writeHalf(channels[c], p + c * 2);
        return;
    case D3DFMT_R32F: std::memcpy(p, &texel.r, 4); return;
    case D3DFMT_G32R32F: std::memcpy(p, channels, 8); return;
    case D3DFMT_A32B32G32R32F: std::memcpy(p, channels, 16); return;
    default: d3d9WritePixel(format, toArgb(texel), p); return;
    }
}

bool pointFilter(uint32_t filter)
{
    return filter != D3DX_DEFAULT && ((filter & 0xFF) == D3DX_FILTER_NONE || (filter & 0xFF) == D3DX_FILTER_POINT);
}

uint32_t nextPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value && result < 0x80000000u)
        result <<= 1;
    return result;
}

uint32_t resolveSide(uint32_t asked, uint32_t fromFile)
{
    if (asked == 0 || asked == D3DX_DEFAULT)
        return nextPowerOfTwo(fromFile);
    if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE)
        return fromFile;
    return asked;
}

// Block formats cannot be filtered here, so their chain stops where the file's does.
uint32_t resolveLevels(uint32_t asked, const D3DXIMAGE_INFO& info, D3DFORMAT format)
{
    if (asked == D3DX_FROM_FILE || ((asked == 0 || asked == D3DX_DEFAULT) && d3d9IsCompressed(format)))
        return info.MipLevels;
    return asked == D3DX_DEFAULT ? 0 : asked;
}

D3DFORMAT resolveFormat(D3DFORMAT asked, const D3DXIMAGE_INFO& info)
{
    return asked == D3DFMT_UNKNOWN || asked == D3DFORMAT(D3DX_FROM_FILE) ? info.Format : asked;
}

D3DXDecodeBounds boundsOf(IDirect3DDevice9* device, const D3DXImageLimits& limits)
{
    D3DXDecodeBounds bounds;
    D3DCAPS9 caps{};
    if (device != nullptr && SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.MaxTextureWidth > 0 &&
        caps.MaxTextureHeight > 0) {
        bounds.maxWidth = caps.MaxTextureWidth;
        bounds.maxHeight = caps.MaxTextureHeight;
        if (caps.MaxVolumeExtent > 0)
            bounds.maxDepth = caps.MaxVolumeExtent;
        bounds.cap = uint64_t(caps.MaxTextureWidth) * caps.MaxTextureHeight * 4;
    }
    if (limits.allocationCap != 0)
        bounds.cap = limits.allocationCap;
    return bounds;
}

// A file's bytes, up to the largest image any read takes.
bool readFileBytes(const wchar_t* path, std::vector<uint8_t>& bytes)
{
    if (path == nullptr)
        return false;
    return readRegularFile(stringToUtf8(path), GImageBuffer::kDefaultAllocationCap, bytes) && !bytes.empty();
}

HRESULT decode(IDirect3DDevice9* device, const D3DXImageSource& source, bool headerOnly, D3DXImageLimits* limits,
               D3DXDecodedImage& image)
{
    D3DXImageLimits scratch;
    D3DXImageLimits& used = limits != nullptr ? *limits : scratch;
    used.refusedWidth = 0;
    used.refusedHeight = 0;
    used.refusedFileBytes = -1;
    used.refusedBytes = 0;
    used.budgetRefused = false;
    used.chargedBytes = 0;
    return d3dxDecodeImage(source, boundsOf(device, used), headerOnly, used, image);
}

// Decodes a file or memory, as the call's source says.
template <class Load>
HRESULT withFile(const wchar_t* path, Load load)
{
    std::vector<uint8_t> bytes;
    if (!readFileBytes(path, bytes))
        return D3DXERR_INVALIDDATA;
    return load(D3DXImageSource{bytes.data(), bytes.size(), path});
}

// The texture's bytes charged to the limits' budget; false (nothing charged) when they do not fit.
bool chargeBudget(D3DXImageLimits* limits, uint64_t bytes)
{
    if (limits == nullptr || !limits->budget)
        return true;
    if (!limits->budget->charge(int64_t(bytes))) {
        limits->budgetRefused = true;
        return false;
    }
    limits->chargedBytes = int64_t(bytes);
    return true;
}

void releaseCharge(D3DXImageLimits* limits)
{
    if (limits != nullptr && limits->budget && limits->chargedBytes > 0)
        limits->budget->release(limits->chargedBytes);
    if (limits != nullptr)
        limits->chargedBytes = 0;
}

uint64_t levelBytes(D3DFORMAT format, uint32_t width, uint32_t height, uint32_t depth)
{
    return uint64_t(d3d9RowPitch(format, width)) * d3d9RowCount(format, height) * depth;
}

// Fills one level (all its slices) of a face from the file's level of that size, or else from its first.
bool fillLevel(const D3DXDecodedImage& image, uint32_t face, const D3DXPixelView& destination, uint32_t depth,
               uint32_t slicePitch, uint32_t filter, D3DCOLOR colorKey)
{
    const D3DXDecodedImage::Level* source = &image.level(face, 0);
    for (uint32_t index = 0; index < image.info.MipLevels; ++index) {
        const D3DXDecodedImage::Level& candidate = image.level(face, index);
        if (candidate.width == destination.width && candidate.height == destination.height &&
            candidate.depth == depth) {
            source = &candidate;
            break;
        }
    }
    const D3DFORMAT format = image.info.Format;
    const uint32_t pitch = d3d9RowPitch(format, source->width);
    const size_t sourceSlice = size_t(pitch) * d3d9RowCount(format, source->height);
    for (uint32_t z = 0; z < depth; ++z) {
        const uint32_t sourceZ = uint32_t(uint64_t(z) * source->depth / depth);
        const D3DXPixelView from{format, const_cast<uint8_t*>(image.pixels(*source)) + sourceZ * sourceSlice, pitch,
                                 source->width, source->height};
        D3DXPixelView to = destination;
        to.bits += size_t(z) * slicePitch;
        if (!d3dxConvertPixels(from, to, filter, colorKey))
            return false;
    }
    return true;
}

// The face's levels through lock and unlock (per level), filters by level.
template <class Lock, class Unlock>
HRESULT fillLevels(const D3DXDecodedImage& image, uint32_t face, uint32_t levels, uint32_t filter,
                   uint32_t mipFilter, D3DCOLOR colorKey, Lock lock, Unlock unlock)
{
    for (uint32_t level = 0; level < levels; ++level) {
        D3DXPixelView view;
        uint32_t depth = 1;
        uint32_t slicePitch = 0;
        if (FAILED(lock(level, view, depth, slicePitch)))
            return D3DERR_INVALIDCALL;
        const bool filled =
            fillLevel(image, face, view, depth, slicePitch, level == 0 ? filter : mipFilter, colorKey);
        unlock(level);
        if (!filled)
            return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

bool lockable(D3DPOOL pool, uint32_t usage) { return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0; }

void autogenerate(IDirect3DBaseTexture9* texture, uint32_t usage)
{
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        texture->GenerateMipSubLevels();
}

HRESULT fillTexture(IDirect3DTexture9* texture, const D3DXDecodedImage& image, uint32_t filter, uint32_t mipFilter,
                    D3DCOLOR colorKey)
{
    return fillLevels(
        image, 0, texture->GetLevelCount(), filter, mipFilter, colorKey,
        [&](uint32_t level, D3DXPixelView& view, uint32_t&, uint32_t&) {
            D3DSURFACE_DESC desc{};
            D3DLOCKED_RECT locked{};
            HRESULT result = texture->GetLevelDesc(level, &desc);
            if (SUCCEEDED(result))
                result = texture->LockRect(level, &locked, nullptr, 0);
            view = {desc.Format, static_cast<uint8_t*>(locked.pBits), uint32_t(locked.Pitch), desc.Width,
                    desc.Height};
            return result;
        },
        [&](uint32_t level) { texture->UnlockRect(level); });
}

HRESULT fillCube(IDirect3DCubeTexture9* texture, const D3DXDecodedImage& image, uint32_t filter, uint32_t mipFilter,
                 D3DCOLOR colorKey)
{
    for (uint32_t face = 0; face < 6; ++face) {
        const HRESULT result = fillLevels(
            image, face, texture->GetLevelCount(), filter, mipFilter, colorKey,
            [&](uint32_t level, D3DXPixelView& view, uint32_t&, uint32_t&) {
                D3DSURFACE_DESC desc{};
                D3DLOCKED_RECT locked{};
                HRESULT locking = texture->GetLevelDesc(level, &desc);
                if (SUCCEEDED(locking))
                    locking = texture->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, 0);
                view = {desc.Format, static_cast<uint8_t*>(locked.pBits), uint32_t(locked.Pitch), desc.Width,
                        desc.Height};
                return locking;
            },
            [&](uint32_t level) { texture->UnlockRect(D3DCUBEMAP_FACES(face), level); });
        if (FAILED(result))
            return result;
    }
    return D3D_OK;
}

HRESULT fillVolume(IDirect3DVolumeTexture9* texture, const D3DXDecodedImage& image, uint32_t filter,
                   uint32_t mipFilter, D3DCOLOR colorKey)
{
    return fillLevels(
        image, 0, texture->GetLevelCount(), filter, mipFilter, colorKey,
        [&](uint32_t level, D3DXPixelView& view, uint32_t& depth, uint32_t& slicePitch) {
            D3DVOLUME_DESC desc{};
            D3DLOCKED_BOX locked{};
            HRESULT result = texture->GetLevelDesc(level, &desc);
            if (SUCCEEDED(result))
                result = texture->LockBox(level, &locked, nullptr, 0);
            view = {desc.Format, static_cast<uint8_t*>(locked.pBits), uint32_t(locked.RowPitch), desc.Width,
                    desc.Height};
            depth = desc.Depth;
            slicePitch = uint32_t(locked.SlicePitch);
            return result;
        },
        [&](uint32_t level) { texture->UnlockBox(level); });
}

// What a texture of the kind needs to be made and filled: sizes, levels, format after the device's say.
struct TextureShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t levels = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

uint64_t shapeBytes(const TextureShape& shape, uint32_t faces)
{
    uint64_t bytes = 0;
    uint32_t width = shape.width;
    uint32_t height = shape.height;
    uint32_t depth = shape.depth;
    uint32_t levels = shape.levels;
    if (levels == 0) {
        levels = 1;
        for (uint32_t side = std::max({width, height, depth}); side > 1; side /= 2)
            ++levels;
    }
    for (uint32_t level = 0; level < levels; ++level) {
        bytes += levelBytes(shape.format, width, height, depth);
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        depth = std::max(depth / 2, 1u);
    }
    return bytes * faces;
}

// Charges the texture, makes it (create: usage and pool) and fills it (fill), through a system-memory copy when
// its pool cannot be written.
template <class T, class Create, class Fill>
HRESULT makeTexture(IDirect3DDevice9* device, const TextureShape& shape, uint32_t faces, uint32_t usage,
                    D3DPOOL pool, D3DXImageLimits* limits, Create create, Fill fill, T** out)
{
    if (!chargeBudget(limits, shapeBytes(shape, faces)))
        return E_OUTOFMEMORY;
    Held<T> texture;
    HRESULT result = create(usage, pool, &texture.object);
    if (SUCCEEDED(result)) {
        if (lockable(pool, usage)) {
            result = fill(texture.object);
        } else {
            // The staging copy holds every level the texture has.
            Held<T> staging;
            result = create(usage & ~(D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET), D3DPOOL_SYSTEMMEM,
                            &staging.object);
            if (SUCCEEDED(result))
                result = fill(staging.object);
            if (SUCCEEDED(result))
                result = device->UpdateTexture(staging.object, texture.object);
        }
    }
    if (FAILED(result)) {
        releaseCharge(limits);
        return result;
    }
    autogenerate(texture.object, usage);
    *out = texture.take();
    return D3D_OK;
}

HRESULT createTexture(IDirect3DDevice9* device, const D3DXImageSource& source, uint32_t width, uint32_t height,
                      uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                      uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture,
                      D3DXImageLimits* limits)
{
    if (device == nullptr || texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    D3DXDecodedImage image;
    if (const HRESULT decoded = decode(device, source, false, limits, image); FAILED(decoded))
        return decoded;
    TextureShape shape;
    shape.width = resolveSide(width, image.info.Width);
    shape.height = resolveSide(height, image.info.Height);
    shape.format = resolveFormat(format, image.info);
    shape.levels = resolveLevels(mipLevels, image.info, shape.format);
    if (FAILED(D3DXCheckTextureRequirements(device, &shape.width, &shape.height, &shape.levels, usage, &shape.format,
                                            pool)))
        return D3DERR_INVALIDCALL;
    const HRESULT result = makeTexture<IDirect3DTexture9>(
        device, shape, 1, usage, pool, limits,
        [&](uint32_t use, D3DPOOL in, IDirect3DTexture9** made) {
            return D3DXCreateTexture(device, shape.width, shape.height, shape.levels, use, shape.format, in, made);
        },
        [&](IDirect3DTexture9* made) { return fillTexture(made, image, filter, mipFilter, colorKey); }, texture);
    if (SUCCEEDED(result) && info != nullptr)
        *info = image.info;
    return result;
}

HRESULT createCubeTexture(IDirect3DDevice9* device, const D3DXImageSource& source, uint32_t size,
                          uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                          uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                          IDirect3DCubeTexture9** texture, D3DXImageLimits* limits)
{
    if (device == nullptr || texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    D3DXDecodedImage image;
    if (const HRESULT decoded = decode(device, source, false, limits, image); FAILED(decoded))
        return decoded;
    if (image.faces != 6)
        return D3DXERR_INVALIDDATA;
    TextureShape shape;
    shape.width = shape.height = resolveSide(size, image.info.Width);
    shape.format = resolveFormat(format, image.info);
    shape.levels = resolveLevels(mipLevels, image.info, shape.format);
    if (FAILED(D3DXCheckCubeTextureRequirements(device, &shape.width, &shape.levels, usage, &shape.format, pool)))
        return D3DERR_INVALIDCALL;
    shape.height = shape.width;
    const HRESULT result = makeTexture<IDirect3DCubeTexture9>(
        device, shape, 6, usage, pool, limits,
        [&](uint32_t use, D3DPOOL in, IDirect3DCubeTexture9** made) {
            return D3DXCreateCubeTexture(device, shape.width, shape.levels, use, shape.format, in, made);
        },
        [&](IDirect3DCubeTexture9* made) { return fillCube(made, image, filter, mipFilter, colorKey); }, texture);
    if (SUCCEEDED(result) && info != nullptr)
        *info = image.info;
    return result;
}

HRESULT createVolumeTexture(IDirect3DDevice9* device, const D3DXImageSource& source, uint32_t width,
                            uint32_t height, uint32_t depth, uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                            D3DPOOL pool, uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                            D3DXIMAGE_INFO* info, IDirect3DVolumeTexture9** texture, D3DXImageLimits* limits)
{
    if (device == nullptr || texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    D3DXDecodedImage image;
    if (const HRESULT decoded = decode(device, source, false, limits, image); FAILED(decoded))
        return decoded;
    if (image.faces != 1)
        return D3DXERR_INVALIDDATA;
    TextureShape shape;
    shape.width = resolveSide(width, image.info.Width);
    shape.height = resolveSide(height, image.info.Height);
    shape.depth = resolveSide(depth, image.info.Depth);
    shape.format = resolveFormat(format, image.info);
    shape.levels = resolveLevels(mipLevels, image.info, shape.format);
    if (FAILED(D3DXCheckVolumeTextureRequirements(device, &shape.width, &shape.height, &shape.depth, &shape.levels,
                                                  usage, &shape.format, pool)))
        return D3DERR_INVALIDCALL;
    const HRESULT result = makeTexture<IDirect3DVolumeTexture9>(
        device, shape, 1, usage, pool, limits,
        [&](uint32_t use, D3DPOOL in, IDirect3DVolumeTexture9** made) {
            return D3DXCreateVolumeTexture(device, shape.width, shape.height, shape.depth, shape.levels, use,
                                           shape.format, in, made);
        },
        [&](IDirect3DVolumeTexture9* made) { return fillVolume(made, image, filter, mipFilter, colorKey); },
        texture);
    if (SUCCEEDED(result) && info != nullptr)
        *info = image.info;
    return result;
}

bool rectInside(const RECT& rect, uint32_t width, uint32_t height)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           uint32_t(rect.right) <= width && uint32_t(rect.bottom) <= height;
}

HRESULT loadSurface(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                    const RECT* destinationRect, const D3DXImageSource& source, const RECT* sourceRect,
                    uint32_t filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, D3DXImageLimits* limits)
{
    if (destination == nullptr)
        return D3DERR_INVALIDCALL;
    Held<IDirect3DDevice9> device;
    destination->GetDevice(&device.object);
    D3DXDecodedImage image;
    if (const HRESULT decoded = decode(device.object, source, false, limits, image); FAILED(decoded))
        return decoded;
    D3DSURFACE_DESC desc{};
    if (FAILED(destination->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    const D3DXDecodedImage::Level& level = image.level(0, 0);
    const RECT from = sourceRect != nullptr ? *sourceRect : RECT{0, 0, int32_t(level.width), int32_t(level.height)};
    const RECT to = destinationRect != nullptr ? *destinationRect : RECT{0, 0, int32_t(desc.Width),
                                                                          int32_t(desc.Height)};
    const D3DFORMAT format = image.info.Format;
    const bool blocks = d3d9IsCompressed(format);
    if (!rectInside(from, level.width, level.height) || !rectInside(to, desc.Width, desc.Height) ||
        (blocks && ((from.left | from.top) & 3) != 0))
        return D3DERR_INVALIDCALL;
    const uint32_t pitch = d3d9RowPitch(format, level.width);
    const size_t offset = size_t(d3d9RowCount(format, uint32_t(from.top))) * pitch +
                          d3d9RowPitch(format, uint32_t(from.left));
    const D3DXPixelView sourceView{format, const_cast<uint8_t*>(image.pixels(level)) + offset, pitch,
                                   uint32_t(from.right - from.left), uint32_t(from.bottom - from.top)};
    const uint32_t width = uint32_t(to.right - to.left);
    const uint32_t height = uint32_t(to.bottom - to.top);
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(destination->LockRect(&locked, &to, 0))) {
        const bool done = d3dxConvertPixels(
            sourceView, {desc.Format, static_cast<uint8_t*>(locked.pBits), uint32_t(locked.Pitch), width, height},
            filter, colorKey);
        destination->UnlockRect();
        if (!done)
            return D3DXERR_INVALIDDATA;
    } else {
        // Surfaces that cannot be locked are written through a system-memory copy.
        Held<IDirect3DSurface9> staging;
        if (device.object == nullptr ||
            FAILED(device.object->CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                             &staging.object, nullptr)) ||
            FAILED(staging.object->LockRect(&locked, nullptr, 0)))
            return D3DERR_INVALIDCALL;
        const bool done = d3dxConvertPixels(
            sourceView, {desc.Format, static_cast<uint8_t*>(locked.pBits), uint32_t(locked.Pitch), width, height},
            filter, colorKey);
        staging.object->UnlockRect();
        if (!done)
            return D3DXERR_INVALIDDATA;
        const HRESULT copied = D3DXLoadSurfaceFromSurface(destination, destinationPalette, &to, staging.object,
                                                          nullptr, nullptr, D3DX_FILTER_NONE, 0);
        if (FAILED(copied))
            return copied;
    }
    if (info != nullptr)
        *info = image.info;
    return D3D_OK;
}

D3DXImageSource memorySource(const void* data, uint32_t size)
{
    return D3DXImageSource{static_cast<const uint8_t*>(data), size, nullptr};
}

}  // namespace

bool d3dxConvertPixels(const D3DXPixelView& source, const D3DXPixelView& destination, uint32_t filter,
                       D3DCOLOR colorKey)
{
    if (source.width == 0 || source.height == 0 || destination.width == 0 || destination.height == 0)
        return false;
    const bool sameSize = source.width == destination.width && source.height == destination.height;
    if (source.format == destination.format && sameSize && (colorKey == 0 || !hasTexels(source.format))) {
        const uint32_t rowBytes = d3d9RowPitch(source.format, source.width);
        const uint32_t rows = d3d9RowCount(source.format, source.height);
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(destination.bits + size_t(row) * destination.pitch, source.bits + size_t(row) * source.pitch,
                        rowBytes);
        return true;
    }
    if (d3d9BlocksSupported(source.format) || d3d9BlocksSupported(destination.format)) {
        // Block-compressed sides go through 0xAARRGGBB pixels.
        std::vector<uint32_t> decoded;
        D3DXPixelView from = source;
        if (d3d9BlocksSupported(source.format)) {
            if (!d3d9DecodeBlocks({source.format, source.bits, source.pitch, source.width, source.height}, decoded))
                return false;
            from = {D3DFMT_A8R8G8B8, reinterpret_cast<uint8_t*>(decoded.data()), source.width * 4, source.width,
                    source.height};
        }
        if (!d3d9BlocksSupported(destination.format))
            return d3dxConvertPixels(from, destination, filter, colorKey);
        std::vector<uint32_t> scaled(size_t(destination.width) * destination.height);
        const D3DXPixelView middle{D3DFMT_A8R8G8B8, reinterpret_cast<uint8_t*>(scaled.data()),
                                   destination.width * 4, destination.width, destination.height};
        return d3dxConvertPixels(from, middle, filter, colorKey) &&
               d3d9EncodeBlocks(scaled, destination.width, destination.height,
                                {destination.format, destination.bits, destination.pitch, destination.width,
                                 destination.height});
    }
    if (!hasTexels(source.format) || !hasTexels(destination.format))
        return false;
    const uint32_t sourceBytes = d3d9RowPitch(source.format, 1);
    const uint32_t destinationBytes = d3d9RowPitch(destination.format, 1);
    const bool box = !pointFilter(filter);
    for (uint32_t y = 0; y < destination.height; ++y) {
        const uint32_t y0 = uint32_t(uint64_t(y) * source.height / destination.height);
        const uint32_t y1 =
            box ? std::max(y0 + 1, uint32_t(uint64_t(y + 1) * source.height / destination.height)) : y0 + 1;
        uint8_t* out = destination.bits + size_t(y) * destination.pitch;
        for (uint32_t x = 0; x < destination.width; ++x, out += destinationBytes) {
            const uint32_t x0 = uint32_t(uint64_t(x) * source.width / destination.width);
            const uint32_t x1 =
                box ? std::max(x0 + 1, uint32_t(uint64_t(x + 1) * source.width / destination.width)) : x0 + 1;
            Texel sum{0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy) {
                const uint8_t* in = source.bits + size_t(sy) * source.pitch + size_t(x0) * sourceBytes;
                for (uint32_t sx = x0; sx < x1; ++sx, in += sourceBytes) {
                    Texel texel = readTexel(source.format, in);
                    if (colorKey != 0 && toArgb(texel) == colorKey)
                        texel = Texel{0, 0, 0, 0};
                    sum.r += texel.r;
                    sum.g += texel.g;
                    sum.b += texel.b;
                    sum.a += texel.a;
                }
            }
            const float count = float((y1 - y0) * (x1 - x0));
            writeTexel(destination.format, Texel{sum.r / count, sum.g / count, sum.b / count, sum.a / count}, out);
        }
    }
    return true;
}

HRESULT D3DXGetImageInfoFromFileW(const wchar_t* path, D3DXIMAGE_INFO* info, D3DXImageLimits* limits)
{
    if (info == nullptr)
        return D3DERR_INVALIDCALL;
    return withFile(path, [&](const D3DXImageSource& source) {
        D3DXDecodedImage image;
        const HRESULT result = decode(nullptr, source, true, limits, image);
        if (SUCCEEDED(result))
            *info = image.info;
        return result;
    });
}

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info,
                                         D3DXImageLimits* limits)
{
    if (info == nullptr)
        return D3DERR_INVALIDCALL;
    D3DXDecodedImage image;
    const HRESULT result = decode(nullptr, memorySource(data, size), true, limits, image);
    if (SUCCEEDED(result))
        *info = image.info;
    return result;
}

HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, const wchar_t* path, uint32_t width, uint32_t height,
                                     uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                     uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY*, IDirect3DTexture9** texture, D3DXImageLimits* limits)
{
    return withFile(path, [&](const D3DXImageSource& source) {
        return createTexture(device, source, width, height, mipLevels, usage, format, pool, filter, mipFilter,
                             colorKey, info, texture, limits);
    });
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t usage,
                                            D3DFORMAT format, D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                            IDirect3DTexture9** texture, D3DXImageLimits* limits)
{
    return createTexture(device, memorySource(data, size), width, height, mipLevels, usage, format, pool, filter,
                         mipFilter, colorKey, info, texture, limits);
}

HRESULT D3DXCreateCubeTextureFromFileExW(IDirect3DDevice9* device, const wchar_t* path, uint32_t size,
                                         uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                         uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                                         D3DXIMAGE_INFO* info, PALETTEENTRY*, IDirect3DCubeTexture9** texture,
                                         D3DXImageLimits* limits)
{
    return withFile(path, [&](const D3DXImageSource& source) {
        return createCubeTexture(device, source, size, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                                 info, texture, limits);
    });
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t dataSize,
                                                uint32_t size, uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                                                D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                                D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                IDirect3DCubeTexture9** texture, D3DXImageLimits* limits)
{
    return createCubeTexture(device, memorySource(data, dataSize), size, mipLevels, usage, format, pool, filter,
                             mipFilter, colorKey, info, texture, limits);
}

HRESULT D3DXCreateVolumeTextureFromFileExW(IDirect3DDevice9* device, const wchar_t* path, uint32_t width,
                                           uint32_t height, uint32_t depth, uint32_t mipLevels, uint32_t usage,
                                           D3DFORMAT format, D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                           D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                           IDirect3DVolumeTexture9** texture, D3DXImageLimits* limits)
{
    return withFile(path, [&](const D3DXImageSource& source) {
        return createVolumeTexture(device, source, width, height, depth, mipLevels, usage, format, pool, filter,
                                   mipFilter, colorKey, info, texture, limits);
    });
}

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                  uint32_t width, uint32_t height, uint32_t depth,
                                                  uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                                                  D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                                  D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                  IDirect3DVolumeTexture9** texture, D3DXImageLimits* limits)
{
    return createVolumeTexture(device, memorySource(data, size), width, height, depth, mipLevels, usage, format,
                               pool, filter, mipFilter, colorKey, info, texture, limits);
}

HRESULT D3DXLoadSurfaceFromFileW(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                 const RECT* destinationRect, const wchar_t* path, const RECT* sourceRect,
                                 uint32_t filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, D3DXImageLimits* limits)
{
    return withFile(path, [&](const D3DXImageSource& source) {
        return loadSurface(destination, destinationPalette, destinationRect, source, sourceRect, filter, colorKey,
                           info, limits);
    });
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                        const RECT* destinationRect, const void* data, uint32_t size,
                                        const RECT* sourceRect, uint32_t filter, D3DCOLOR colorKey,
                                        D3DXIMAGE_INFO* info, D3DXImageLimits* limits)
{
    return loadSurface(destination, destinationPalette, destinationRect, memorySource(data, size), sourceRect,
                       filter, colorKey, info, limits);
}
