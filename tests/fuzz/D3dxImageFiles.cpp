// D3DX's image files from memory: the information and every texture kind and a surface load, on one device
// made at the first run. HDR, PFM and EXR are read there; the other formats reach readers fuzzed on their own.
// Any bytes end in an answer inside the read's cap.
#include "FuzzSupport.h"

#include "device/dx9/D3DXImageLoading.h"

#include <cstddef>
#include <cstdint>

namespace {

// Far above the seeds yet low enough that a lying header costs a refusal, not a gigabyte per run.
constexpr uint64_t kCap = uint64_t{1} << 22;

template <class T>
void release(T* object)
{
    if (object != nullptr)
        object->Release();
}

}  // namespace

int fuzzD3dxImageFiles(const uint8_t* data, size_t size)
{
    IDirect3DDevice9* device = fuzzsupport::direct3DDevice();
    const auto bytes = static_cast<uint32_t>(size);
    D3DXImageLimits limits;
    limits.allocationCap = kCap;
    D3DXIMAGE_INFO info{};
    D3DXGetImageInfoFromFileInMemory(data, bytes, &info, &limits);

    IDirect3DTexture9* texture = nullptr;
    D3DXCreateTextureFromFileInMemoryEx(device, data, bytes, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0xFF000000,
                                        &info, nullptr, &texture, &limits);
    release(texture);
    // A fixed size and format make every source scale and convert.
    texture = nullptr;
    D3DXCreateTextureFromFileInMemoryEx(device, data, bytes, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        D3DX_FILTER_POINT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture, &limits);
    release(texture);
    IDirect3DCubeTexture9* cube = nullptr;
    D3DXCreateCubeTextureFromFileInMemoryEx(device, data, bytes, D3DX_DEFAULT, D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube,
                                            &limits);
    release(cube);
    IDirect3DVolumeTexture9* volume = nullptr;
    D3DXCreateVolumeTextureFromFileInMemoryEx(device, data, bytes, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                              D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                              D3DX_DEFAULT, 0, nullptr, nullptr, &volume, &limits);
    release(volume);
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr))) {
        const RECT target{1, 1, 7, 5};
        D3DXLoadSurfaceFromFileInMemory(surface, nullptr, &target, data, bytes, nullptr, D3DX_DEFAULT, 0, nullptr,
                                        &limits);
        surface->Release();
    }
    return 0;
}
