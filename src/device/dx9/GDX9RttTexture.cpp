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
                            int32_t width, int32_t height, bool wantDepth)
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
    const auto makeTexture = [&](D3DFORMAT chosen) {
        IDirect3DBaseTexture9* made = nullptr;
        HRESULT result = E_FAIL;
        if (type == 5) {
            IDirect3DCubeTexture9* cube = nullptr;
            result = device->CreateCubeTexture(w, 1, usage, chosen, D3DPOOL_DEFAULT, &cube, nullptr);
            made = cube;
        } else {
            IDirect3DTexture9* plain = nullptr;
            result = device->CreateTexture(w, h, 1, usage, chosen, D3DPOOL_DEFAULT, &plain, nullptr);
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
    if (!made) {
        // A plain target surface stands in for a texture the device cannot draw into.
        const D3DFORMAT surfaceFormat = format != D3DFMT_UNKNOWN ? format : D3DFMT_X8R8G8B8;
        if (isDepthTexture || FAILED(device->CreateRenderTarget(w, h, surfaceFormat, 0, 0, 0, &targetSurface, nullptr)) ||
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
        if (FAILED(device->CreateDepthStencilSurface(w, h, depth, 0, 0, 1, &depthSurface, nullptr)) &&
            FAILED(device->CreateDepthStencilSurface(w, h, D3DFMT_D16, 0, 0, 1, &depthSurface, nullptr)))
            return fail();
    }
    return true;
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
