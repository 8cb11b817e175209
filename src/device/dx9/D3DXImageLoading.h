#pragma once
// D3DX's image-file reading: image information, and 2D, cube and volume textures and surfaces from a file or
// from memory. DDS goes through the DDS loader, PNG, JPEG, BMP, GIF, TGA and PPM through the media readers;
// Radiance HDR, PFM and OpenEXR are read here. Other data answers D3DXERR_INVALIDDATA.
//
// Every read keeps the world's image limits: a header claiming more pixels than its file can hold is refused
// before pixels are decoded, no image decodes past the device's largest texture (or the limits' cap), and
// the bytes a texture takes are charged to the limits' budget. Rows are kept top first, as Direct3D
// addresses them.

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"

#include <cstdint>
#include <memory>

class GvMemoryBudget;

// File formats beyond D3DX's own numbers that the readers here take.
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_GIF = 100;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_EXR = 101;

struct D3DXIMAGE_INFO {
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// What one read may take and what it refused; pass one as the last argument of a call.
struct D3DXImageLimits {
    // Pixels x 4 bytes an image may decode to; 0 takes the device's largest texture (16384 x 16384 without
    // a device).
    uint64_t allocationCap = 0;
    // Charged the bytes of each texture made; on success chargedBytes stays charged until the caller, who
    // owns the texture, gives it back.
    std::shared_ptr<GvMemoryBudget> budget;

    int64_t chargedBytes = 0;
    // The claimed size of a refused image; refusedFileBytes is the file's length when the header claimed
    // more than the file holds (-1: not refused so), refusedBytes the bytes over the cap or the device's
    // largest texture (0: not refused so).
    int32_t refusedWidth = 0;
    int32_t refusedHeight = 0;
    int64_t refusedFileBytes = -1;
    int64_t refusedBytes = 0;
    bool budgetRefused = false;

    bool claimRefused() const { return refusedFileBytes >= 0; }
    bool capRefused() const { return refusedBytes > 0; }
};

HRESULT D3DXGetImageInfoFromFileW(const wchar_t* path, D3DXIMAGE_INFO* info, D3DXImageLimits* limits = nullptr);
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info,
                                         D3DXImageLimits* limits = nullptr);

// width and height: D3DX_DEFAULT rounds the file's size up to powers of two, D3DX_DEFAULT_NONPOW2 and
// D3DX_FROM_FILE keep it. mipLevels 0 or D3DX_DEFAULT make a full chain, D3DX_FROM_FILE the file's levels;
// levels the file lacks are filtered from its first. format D3DFMT_UNKNOWN takes the file's. The device may
// still adapt size, levels and format (D3DXCheckTextureRequirements). colorKey (0xAARRGGBB, 0 for none)
// turns matching pixels transparent black. palette is not filled.
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, const wchar_t* path, uint32_t width, uint32_t height,
                                     uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                     uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture,
                                     D3DXImageLimits* limits = nullptr);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t usage,
                                            D3DFORMAT format, D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture, D3DXImageLimits* limits = nullptr);

// Cube textures come from cube-map files only.
HRESULT D3DXCreateCubeTextureFromFileExW(IDirect3DDevice9* device, const wchar_t* path, uint32_t size,
                                         uint32_t mipLevels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                         uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                                         D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                         IDirect3DCubeTexture9** texture, D3DXImageLimits* limits = nullptr);
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t dataSize,
                                                uint32_t size, uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                                                D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                                D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                IDirect3DCubeTexture9** texture, D3DXImageLimits* limits = nullptr);

// A two-dimensional file gives a volume of depth 1.
HRESULT D3DXCreateVolumeTextureFromFileExW(IDirect3DDevice9* device, const wchar_t* path, uint32_t width,
                                           uint32_t height, uint32_t depth, uint32_t mipLevels, uint32_t usage,
                                           D3DFORMAT format, D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                           D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                           IDirect3DVolumeTexture9** texture, D3DXImageLimits* limits = nullptr);
HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                  uint32_t width, uint32_t height, uint32_t depth,
                                                  uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                                                  D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                                  D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                  IDirect3DVolumeTexture9** texture,
                                                  D3DXImageLimits* limits = nullptr);

// The file's first image (sourceRect of it, null: all) scaled onto destinationRect of the surface (null: all).
HRESULT D3DXLoadSurfaceFromFileW(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                 const RECT* destinationRect, const wchar_t* path, const RECT* sourceRect,
                                 uint32_t filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                 D3DXImageLimits* limits = nullptr);
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                        const RECT* destinationRect, const void* data, uint32_t size,
                                        const RECT* sourceRect, uint32_t filter, D3DCOLOR colorKey,
                                        D3DXIMAGE_INFO* info, D3DXImageLimits* limits = nullptr);
