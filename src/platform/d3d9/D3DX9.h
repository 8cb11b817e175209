#pragma once
// The D3DX 9 helpers the back end calls: texture creation and requirements, surface and volume copies,
// mip filtering, FVF sizes, left-handed matrices and shader profile names. Image files, shaders and
// effects are not here.

#include "platform/d3d9/D3D9.h"

#include <vector>

using D3DXMATRIX = D3DMATRIX;

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr uint32_t D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_POINT = 2;
constexpr uint32_t D3DX_FILTER_LINEAR = 3;
constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;
constexpr uint32_t D3DX_FILTER_BOX = 5;
constexpr uint32_t D3DX_FILTER_DITHER = 0x80000;

uint32_t D3DXGetFVFVertexSize(uint32_t fvf);
constexpr uint32_t MAX_FVF_DECL_SIZE = MAXD3DDECLLENGTH + 1;
// The declaration of the FVF's stream-0 layout, ended by D3DDECL_END; D3DERR_INVALIDCALL for an FVF the
// layer does not lay out.
HRESULT D3DXDeclaratorFromFVF(uint32_t fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]);
// The bytes one vertex of the stream spans in the declaration (up to its end marker).
uint32_t D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, uint32_t stream);

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// Null when the matrix has no inverse (out is then untouched); determinant receives it when given.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar);
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                             float zNear, float zFar);
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                       float zNear, float zFar);

// Sizes, levels and format adjusted to what the device takes (each argument may be null).
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                     uint32_t usage, D3DFORMAT* format, D3DPOOL pool);
HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* device, uint32_t* size, uint32_t* levels, uint32_t usage,
                                         D3DFORMAT* format, D3DPOOL pool);
HRESULT D3DXCheckVolumeTextureRequirements(IDirect3DDevice9* device, uint32_t* width, uint32_t* height,
                                           uint32_t* depth, uint32_t* levels, uint32_t usage, D3DFORMAT* format,
                                           D3DPOOL pool);
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, uint32_t size, uint32_t levels, uint32_t usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture);
HRESULT D3DXCreateVolumeTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t depth,
                                uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DVolumeTexture9** texture);

// Copies with format conversion and scaling; colorKey (0xAARRGGBB, 0 for none) turns matching source
// pixels into transparent black. Rectangles outside their surface answer D3DERR_INVALIDCALL.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                   const RECT* destinationRect, IDirect3DSurface9* source,
                                   const PALETTEENTRY* sourcePalette, const RECT* sourceRect, uint32_t filter,
                                   D3DCOLOR colorKey);
// sourceRect is required: it bounds what is read of the caller's memory.
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                  const RECT* destinationRect, const void* sourceMemory, D3DFORMAT sourceFormat,
                                  uint32_t sourcePitch, const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                                  uint32_t filter, D3DCOLOR colorKey);
HRESULT D3DXLoadVolumeFromVolume(IDirect3DVolume9* destination, const PALETTEENTRY* destinationPalette,
                                 const D3DBOX* destinationBox, IDirect3DVolume9* source,
                                 const PALETTEENTRY* sourcePalette, const D3DBOX* sourceBox, uint32_t filter,
                                 D3DCOLOR colorKey);
// Fills every level below sourceLevel (D3DX_DEFAULT: 0) from the one above it.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette, uint32_t sourceLevel,
                          uint32_t filter);

// "vs_2_0" and the like for the device's highest version; null without shader support.
const char* D3DXGetVertexShaderProfile(IDirect3DDevice9* device);
const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device);

// Image files of a surface. The writer supports BMP, JPG, TGA, PNG, DDS, PPM, HDR and PFM; DIB is written
// as BMP. Any surface format the device converts to A8R8G8B8 can be saved; rect (null: the whole surface)
// must lie inside it.
using D3DXIMAGE_FILEFORMAT = uint32_t;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_BMP = 0;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_JPG = 1;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_TGA = 2;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PNG = 3;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_DDS = 4;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PPM = 5;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_DIB = 6;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_HDR = 7;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PFM = 8;

// The file's bytes replace out's contents; out is left empty on failure.
HRESULT D3DXSaveSurfaceToFileInMemory(std::vector<uint8_t>& out, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect);
HRESULT D3DXSaveSurfaceToFileW(const wchar_t* path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY* palette, const RECT* rect);

// The pixels of a surface of any pool (render targets through a system-memory copy) as 0xAARRGGBB, rows top
// first, over rect (null: the whole surface); width and height receive the size.
HRESULT d3d9ReadSurfaceArgb(IDirect3DSurface9* surface, const RECT* rect, std::vector<uint32_t>& pixels,
                            uint32_t& width, uint32_t& height);
