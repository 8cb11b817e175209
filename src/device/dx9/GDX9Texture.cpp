#include "device/dx9/GDX9Texture.h"

#include "platform/d3d9/GTextureFormats.h"
#include "traversal/GTextureMemoryStatistics.h"

#include <algorithm>

namespace {

// The bytes of a volume's levels: level 0 is one slice times the depth, each further level a quarter of
// the one before, for up to levels levels or until a level comes to nothing.
uint64_t volumeBytes(const D3DVOLUME_DESC& desc, uint32_t levels)
{
    uint64_t level = textureSurfaceBytes(desc.Format, desc.Width, desc.Height) * desc.Depth;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < levels && level != 0; ++i) {
        sum += level;
        level /= 4;
    }
    return sum;
}

}  // namespace

GDX9Texture::~GDX9Texture()
{
    if (texture_ != nullptr)
        texture_->Release();
}

HRESULT GDX9Texture::queryDeviceInterface(REFIID iid, void** object) const
{
    if (texture_ == nullptr)
        return GTexture::queryDeviceInterface(iid, object);
    return texture_->QueryInterface(iid, object);
}

void GDX9Texture::releaseDeviceTexture()
{
    if (texture_ != nullptr)
        texture_->Release();
    texture_ = nullptr;
    flags |= kInvalid;
}

bool GDX9Texture::setDeviceTexture(IDirect3DBaseTexture9* texture, D3DPOOL pool)
{
    // The reference is taken before the old one goes, so handing over the texture already held keeps it.
    if (texture != nullptr)
        texture->AddRef();
    releaseDeviceTexture();
    texture_ = texture;
    pool_ = pool;
    return true;
}

void GDX9Texture::takeMovieTexture(IDirect3DTexture9* texture, const DSPlayerTexFrame& frame)
{
    releaseDeviceTexture();
    setDeviceTexture(texture, 0);
    usedWidth = static_cast<int16_t>(frame.imageWidth);
    usedHeight = static_cast<int16_t>(frame.imageHeight);
    allocatedWidth = static_cast<int16_t>(frame.textureWidth);
    allocatedHeight = static_cast<int16_t>(frame.textureHeight);
    name.clear();
    secondName.clear();
    textureKind = kKind2D;
    pixelFormat = static_cast<int32_t>(frame.format);
    flags &= ~(0x2u | 0x4u | 0x8u | 0x20u | kUpsideDown);
    if (texture != nullptr)
        flags &= ~kInvalid;
    if (frame.topDown)
        flags |= kUpsideDown;
    if (frame.hasAlpha)
        flags |= 0x4u;
}

bool GDX9Texture::isValid() const
{
    return (flags & kInvalid) == 0 || texture_ != nullptr;
}

int32_t GDX9Texture::setLOD(int32_t level)
{
    return texture_ != nullptr ? static_cast<int32_t>(texture_->SetLOD(static_cast<uint32_t>(level))) : 0;
}

int32_t GDX9Texture::getLOD() const
{
    return texture_ != nullptr ? static_cast<int32_t>(texture_->GetLOD()) : 0;
}

int32_t GDX9Texture::getLevelCount() const
{
    return texture_ != nullptr ? static_cast<int32_t>(texture_->GetLevelCount()) : 0;
}

int32_t GDX9Texture::addMemoryStatistics(GTextureMemoryStatistics* statistics) const
{
    if (texture_ == nullptr || statistics == nullptr)
        return 0;
    ++statistics->textureCount;
    statistics->noteFrame(static_cast<uint32_t>(lastUsedFrame));
    const uint32_t levels = texture_->GetLevelCount();
    uint64_t bytes = 0;
    switch (texture_->GetType()) {
    case D3DRTYPE_TEXTURE: {
        D3DSURFACE_DESC desc{};
        if (FAILED(static_cast<IDirect3DTexture9*>(texture_)->GetLevelDesc(0, &desc)))
            return 0;
        bytes = textureMipChainBytes({desc.Format, desc.Width, desc.Height}, levels);
        break;
    }
    case D3DRTYPE_CUBETEXTURE: {
        D3DSURFACE_DESC desc{};
        if (FAILED(static_cast<IDirect3DCubeTexture9*>(texture_)->GetLevelDesc(0, &desc)))
            return 0;
        bytes = textureMipChainBytes({desc.Format, desc.Width, desc.Height}, levels) * 6;
        break;
    }
    case D3DRTYPE_VOLUMETEXTURE: {
        D3DVOLUME_DESC desc{};
        if (FAILED(static_cast<IDirect3DVolumeTexture9*>(texture_)->GetLevelDesc(0, &desc)))
            return 0;
        bytes = volumeBytes(desc, levels);
        break;
    }
    default:
        return 0;
    }
    statistics->addBytes(bytes, pool_);
    return static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX));
}

bool GDX9Texture::formatHasAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8: case D3DFMT_A8L8:
    case D3DFMT_A8B8G8R8: case D3DFMT_DXT5: case D3DFMT_DXT1:
        return true;
    default:
        return false;
    }
}
