#include "device/dx9/GDX9ImageFiles.h"

#include "device/dx9/D3DXImageLoading.h"
#include "media/image/GImageBuffer.h"

namespace {

void copyInfo(const D3DXIMAGE_INFO& from, GDeviceImageInfo& to)
{
    to.width = from.Width;
    to.height = from.Height;
    to.depth = from.Depth;
    to.mipLevels = from.MipLevels;
    to.format = static_cast<int32_t>(from.Format);
    to.resourceType = static_cast<int32_t>(from.ResourceType);
    to.imageFileFormat = static_cast<int32_t>(from.ImageFileFormat);
}

template <class Texture> HRESULT keep(HRESULT hr, Texture* made, ComRef<IUnknown>& texture)
{
    if (SUCCEEDED(hr) && made != nullptr) {
        texture.assign(made);
        made->Release();
    }
    return hr;
}

}  // namespace

HRESULT GDX9ImageFiles::imageInfo(const wchar_t* path, const void* data, uint32_t size, const GImageLoadOptions*,
                                  GDeviceImageInfo& info)
{
    D3DXIMAGE_INFO read{};
    D3DXImageLimits limits;
    const HRESULT hr = data != nullptr ? D3DXGetImageInfoFromFileInMemory(data, size, &read, &limits)
                                       : D3DXGetImageInfoFromFileW(path, &read, &limits);
    if (SUCCEEDED(hr))
        copyInfo(read, info);
    return hr;
}

HRESULT GDX9ImageFiles::createTexture(IDirect3DDevice9* device, const wchar_t* path, const void* data, uint32_t size,
                                      const GImageLoadOptions*, uint32_t levels, int32_t format, int32_t pool,
                                      GDeviceImageInfo& info, ComRef<IUnknown>& texture)
{
    const auto textureFormat = static_cast<D3DFORMAT>(format);
    const auto texturePool = static_cast<D3DPOOL>(pool);
    D3DXIMAGE_INFO read{};
    // The world's limits: no decode past the device's largest texture.
    D3DXImageLimits limits;
    HRESULT hr = E_FAIL;
    switch (static_cast<D3DRESOURCETYPE>(info.resourceType)) {
    case D3DRTYPE_TEXTURE: {
        IDirect3DTexture9* made = nullptr;
        hr = data != nullptr
                 ? D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                                       levels, 0, textureFormat, texturePool, D3DX_DEFAULT,
                                                       D3DX_DEFAULT, 0, &read, nullptr, &made, &limits)
                 : D3DXCreateTextureFromFileExW(device, path, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, levels, 0,
                                                textureFormat, texturePool, D3DX_DEFAULT, D3DX_DEFAULT, 0, &read,
                                                nullptr, &made, &limits);
        hr = keep(hr, made, texture);
        break;
    }
    case D3DRTYPE_VOLUMETEXTURE: {
        IDirect3DVolumeTexture9* made = nullptr;
        hr = data != nullptr
                 ? D3DXCreateVolumeTextureFromFileInMemoryEx(
                       device, data, size, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, levels, 0,
                       textureFormat, texturePool, D3DX_DEFAULT, D3DX_DEFAULT, 0, &read, nullptr, &made, &limits)
                 : D3DXCreateVolumeTextureFromFileExW(device, path, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                                      D3DX_DEFAULT_NONPOW2, levels, 0, textureFormat, texturePool,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, &read, nullptr, &made, &limits);
        hr = keep(hr, made, texture);
        break;
    }
    case D3DRTYPE_CUBETEXTURE: {
        IDirect3DCubeTexture9* made = nullptr;
        hr = data != nullptr ? D3DXCreateCubeTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT_NONPOW2, levels,
                                                                       0, textureFormat, texturePool, D3DX_DEFAULT,
                                                                       D3DX_DEFAULT, 0, &read, nullptr, &made, &limits)
                             : D3DXCreateCubeTextureFromFileExW(device, path, D3DX_DEFAULT_NONPOW2, levels, 0,
                                                                textureFormat, texturePool, D3DX_DEFAULT, D3DX_DEFAULT,
                                                                0, &read, nullptr, &made, &limits);
        hr = keep(hr, made, texture);
        break;
    }
    default: break;
    }
    if (SUCCEEDED(hr))
        copyInfo(read, info);
    return hr;
}
