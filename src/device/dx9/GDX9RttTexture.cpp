#include "device/dx9/GDX9RttTexture.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t kFailed = 0x02;

bool isDepthFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D16_LOCKABLE: case D3DFMT_D32: case D3DFMT_D15S1: case D3DFMT_D24S8: case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: case D3DFMT_D16: case D3DFMT_D24FS8: return true;
    default: return false;
    }
}

void releaseSurface(IDirect3DSurface9*& surface)
{
    if (surface != nullptr)
        surface->Release();
    surface = nullptr;
}

}  // namespace

GDX9RttTexture::~GDX9RttTexture()
{
    releaseSurface(levelSurface_);
    releaseSurface(depthSurface);
    releaseSurface(colorSurface);
    releaseSurface(targetSurface);
}

void GDX9RttTexture::releaseDeviceTexture()
{
    releaseSurface(levelSurface_);
    releaseSurface(depthSurface);
    releaseSurface(colorSurface);
    releaseSurface(targetSurface);
    GDX9Texture::releaseDeviceTexture();
}

bool GDX9RttTexture::create(IDirect3DDevice9* device, int32_t type, D3DFORMAT format, D3DFORMAT depthFormat,
                            int32_t width, int32_t height, bool wantDepth, uint32_t creation)
{
    releaseDeviceTexture();
    const auto fail = [this] {
        flags |= kFailed;
        return false;
    };
    if (device == nullptr || width < 1 || height < 1)
        return fail();
    isDepthTexture = isDepthFormat(format);
    const uint32_t usage = isDepthTexture ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    // A depth texture keeps one level; a colour target its whole chain when asked.
    const uint32_t levels = (creation & kCreateMipmaps) != 0 && !isDepthTexture ? 0 : 1;
    // Drawn with the back buffer's samples: through a multisampled surface resolved into the texture.
    D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE;
    uint32_t quality = 0;
    if ((creation & kCreateMatchMultisample) != 0 && !isDepthTexture) {
        IDirect3DSurface9* target = nullptr;
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(device->GetRenderTarget(0, &target)) && target != nullptr && SUCCEEDED(target->GetDesc(&desc))) {
            samples = desc.MultiSampleType;
            quality = desc.MultiSampleQuality;
        }
        if (target != nullptr)
            target->Release();
    }
    const auto makeTexture = [&](D3DFORMAT chosen) {
        IDirect3DBaseTexture9* made = nullptr;
        HRESULT result = E_FAIL;
        if (type == 5) {
            IDirect3DCubeTexture9* cube = nullptr;
            result = device->CreateCubeTexture(w, levels, usage, chosen, D3DPOOL_DEFAULT, &cube, nullptr);
            made = cube;
        } else {
            IDirect3DTexture9* plain = nullptr;
            result = device->CreateTexture(w, h, levels, usage, chosen, D3DPOOL_DEFAULT, &plain, nullptr);
            made = plain;
        }
        if (FAILED(result) || made == nullptr)
            return false;
        setDeviceTexture(made, D3DPOOL_DEFAULT);
        made->Release();
        format = chosen;
        return true;
    };
    const bool made = format != D3DFMT_UNKNOWN ? makeTexture(format)
                                               : makeTexture(D3DFMT_X8R8G8B8) || makeTexture(D3DFMT_R5G6B5);
    if (!made || samples != D3DMULTISAMPLE_NONE) {
        // A plain target surface stands in for a texture the device cannot draw into, and draws with samples.
        const D3DFORMAT surfaceFormat = format != D3DFMT_UNKNOWN ? format : D3DFMT_X8R8G8B8;
        if (isDepthTexture ||
            FAILED(device->CreateRenderTarget(w, h, surfaceFormat, samples, quality, 0, &targetSurface, nullptr)) ||
            targetSurface == nullptr)
            return fail();
        format = surfaceFormat;
    }
    allocatedWidth = usedWidth = static_cast<int16_t>(std::min(width, int32_t{INT16_MAX}));
    allocatedHeight = usedHeight = static_cast<int16_t>(std::min(height, int32_t{INT16_MAX}));
    pixelFormat = static_cast<int32_t>(format);
    flags &= ~(kFailed | kInvalid);
    if (isDepthTexture) {
        auto* texture = static_cast<IDirect3DTexture9*>(deviceTexture());
        if (type == 5 || FAILED(texture->GetSurfaceLevel(0, &depthSurface)) ||
            (FAILED(device->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, 0, 0, 0, &colorSurface, nullptr)) &&
             FAILED(device->CreateRenderTarget(w, h, D3DFMT_R5G6B5, 0, 0, 0, &colorSurface, nullptr))))
            return fail();
        return true;
    }
    if (wantDepth) {
        const D3DFORMAT depth = depthFormat != D3DFMT_UNKNOWN ? depthFormat : D3DFMT_D16;
        if (FAILED(device->CreateDepthStencilSurface(w, h, depth, samples, quality, 1, &depthSurface, nullptr)) &&
            FAILED(device->CreateDepthStencilSurface(w, h, D3DFMT_D16, samples, quality, 1, &depthSurface, nullptr)))
            return fail();
    }
    return true;
}

void GDX9RttTexture::fillLevels(IDirect3DDevice9* device)
{
    IDirect3DBaseTexture9* texture = deviceTexture();
    if (device == nullptr || texture == nullptr || texture->GetLevelCount() < 2)
        return;
    const bool cube = texture->GetType() == D3DRTYPE_CUBETEXTURE;
    if (!cube && texture->GetType() != D3DRTYPE_TEXTURE)
        return;
    const auto levelSurface = [&](uint32_t face, uint32_t level) {
        IDirect3DSurface9* surface = nullptr;
        if (cube)
            static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(face, level, &surface);
        else
            static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, &surface);
        return surface;
    };
    // Each level a filtered copy of the one above it.
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face) {
        IDirect3DSurface9* above = levelSurface(face, 0);
        for (uint32_t level = 1; level < texture->GetLevelCount() && above != nullptr; ++level) {
            IDirect3DSurface9* below = levelSurface(face, level);
            if (below != nullptr)
                device->StretchRect(above, nullptr, below, nullptr, D3DTEXF_LINEAR);
            above->Release();
            above = below;
        }
        if (above != nullptr)
            above->Release();
    }
}

IDirect3DSurface9* GDX9RttTexture::renderSurface() const
{
    IDirect3DSurface9* surface = targetSurface != nullptr ? targetSurface : colorSurface;
    if (surface != nullptr) {
        surface->AddRef();
        return surface;
    }
    IDirect3DBaseTexture9* texture = deviceTexture();
    if (texture == nullptr)
        return nullptr;
    if (texture->GetType() == D3DRTYPE_TEXTURE) {
        // Kept, so binding the target each frame makes no new surface object.
        if (levelSurface_ == nullptr)
            static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, &levelSurface_);
        surface = levelSurface_;
        if (surface != nullptr)
            surface->AddRef();
    } else if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(5, 0, &surface);
    return surface;
}
