#pragma once
// A DirectDraw-shaped object with surfaces in system memory, as far as movie frames need them: surface
// descriptions with their pixel formats, locking for the pixels, and palettes for 8-bit surfaces. Nothing is
// shown; a surface is a block of rows with a pitch.

#include <cstdint>

#include "platform/com/ComTypes.h"
#include "platform/win32/Bitmap.h"
#include "platform/win32/DeviceContext.h"

struct DDPIXELFORMAT {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    uint32_t dwRGBBitCount;
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwRGBAlphaBitMask;
};

struct DDCOLORKEY {
    uint32_t dwColorSpaceLowValue;
    uint32_t dwColorSpaceHighValue;
};

struct DDSCAPS {
    uint32_t dwCaps;
};

// The surface description. The Windows layout is 108 bytes with a 32-bit surface pointer; the pointer is
// 64 bits wide here, so the record is larger and dwSize says so.
struct DDSURFACEDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    int32_t lPitch;
    uint32_t dwBackBufferCount;
    uint32_t dwMipMapCount;
    uint32_t dwAlphaBitDepth;
    uint32_t dwReserved;
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

static_assert(sizeof(DDPIXELFORMAT) == 32);

constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_LPSURFACE = 0x800;

constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;
constexpr uint32_t DDPF_RGB = 0x40;

constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = static_cast<HRESULT>(0x88760091u);
constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AEu);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x887601E6u);
constexpr HRESULT DDERR_NOPALETTEATTACHED = static_cast<HRESULT>(0x887600FFu);
constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;

struct IDirectDrawPalette : IUnknown {
    virtual HRESULT GetEntries(uint32_t flags, uint32_t first, uint32_t count, PALETTEENTRY* entries) = 0;
    virtual HRESULT SetEntries(uint32_t flags, uint32_t first, uint32_t count, const PALETTEENTRY* entries) = 0;
};

struct IDirectDrawSurface : IUnknown {
    // The pixels stay where they are until Unlock; rect must be null (the whole surface).
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, uint32_t flags, void* event) = 0;
    virtual HRESULT Unlock(void* pixels) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    virtual HRESULT GetPalette(IDirectDrawPalette** palette) = 0;
    virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
};

struct IDirectDraw : IUnknown {
    // A surface of the description's width, height (both required, at most kMaxDrawSurfaceSide) and pixel
    // format (32-bit RGB when none is given; RGB of 8, 16, 24 or 32 bits).
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) = 0;
    // A palette of 256 entries (flags ignored).
    virtual HRESULT CreatePalette(uint32_t flags, const PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                  IUnknown* outer) = 0;
};

extern const IID IID_IDirectDraw;
extern const IID IID_IDirectDrawSurface;
extern const IID IID_IDirectDrawPalette;

constexpr uint32_t kMaxDrawSurfaceSide = 16384;

// A new DirectDraw object (one reference); guid must be null.
HRESULT DirectDrawCreate(const GUID* guid, IDirectDraw** object, IUnknown* outer);

// A description with dwSize set and everything else cleared.
DDSURFACEDESC emptySurfaceDesc();
