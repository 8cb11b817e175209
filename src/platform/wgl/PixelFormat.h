#pragma once
// Pixel formats shaped after the GDI calls. The renderer behind the WGL layer draws into memory, single
// buffered, 8 bits per channel with alpha; the formats differ in depth and stencil bits and in what they
// can draw to: windows and pixel buffers, pixel buffers only, or windows and bitmaps through the generic
// (unaccelerated) implementation.

#include "platform/win32/DeviceContext.h"

#include <cstdint>
#include <span>

struct PIXELFORMATDESCRIPTOR {
    uint16_t nSize;
    uint16_t nVersion;
    uint32_t dwFlags;
    uint8_t iPixelType;
    uint8_t cColorBits;
    uint8_t cRedBits;
    uint8_t cRedShift;
    uint8_t cGreenBits;
    uint8_t cGreenShift;
    uint8_t cBlueBits;
    uint8_t cBlueShift;
    uint8_t cAlphaBits;
    uint8_t cAlphaShift;
    uint8_t cAccumBits;
    uint8_t cAccumRedBits;
    uint8_t cAccumGreenBits;
    uint8_t cAccumBlueBits;
    uint8_t cAccumAlphaBits;
    uint8_t cDepthBits;
    uint8_t cStencilBits;
    uint8_t cAuxBuffers;
    uint8_t iLayerType;
    uint8_t bReserved;
    uint32_t dwLayerMask;
    uint32_t dwVisibleMask;
    uint32_t dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

constexpr uint32_t PFD_DOUBLEBUFFER = 0x00000001;
constexpr uint32_t PFD_STEREO = 0x00000002;
constexpr uint32_t PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr uint32_t PFD_DRAW_TO_BITMAP = 0x00000008;
constexpr uint32_t PFD_SUPPORT_GDI = 0x00000010;
constexpr uint32_t PFD_SUPPORT_OPENGL = 0x00000020;
constexpr uint32_t PFD_GENERIC_FORMAT = 0x00000040;
constexpr uint32_t PFD_NEED_PALETTE = 0x00000080;
constexpr uint32_t PFD_NEED_SYSTEM_PALETTE = 0x00000100;
constexpr uint32_t PFD_SWAP_EXCHANGE = 0x00000200;
constexpr uint32_t PFD_SWAP_COPY = 0x00000400;
constexpr uint32_t PFD_SWAP_LAYER_BUFFERS = 0x00000800;
constexpr uint32_t PFD_GENERIC_ACCELERATED = 0x00001000;
constexpr uint32_t PFD_SUPPORT_DIRECTDRAW = 0x00002000;
constexpr uint32_t PFD_DEPTH_DONTCARE = 0x20000000;
constexpr uint32_t PFD_DOUBLEBUFFER_DONTCARE = 0x40000000;
constexpr uint32_t PFD_STEREO_DONTCARE = 0x80000000;
constexpr uint8_t PFD_TYPE_RGBA = 0;
constexpr uint8_t PFD_TYPE_COLORINDEX = 1;
constexpr uint8_t PFD_MAIN_PLANE = 0;

// The best format for the request (1-based), 0 when none can serve it.
int32_t ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request);
// Fills descriptor for format (when descriptor is given) and answers the number of formats; 0 on failure.
int32_t DescribePixelFormat(HDC dc, int32_t format, uint32_t bytes, PIXELFORMATDESCRIPTOR* descriptor);
// A DC's format is set once; setting the same one again succeeds, another one fails. A window's or the
// screen's DC takes only formats that draw to a window.
bool SetPixelFormat(HDC dc, int32_t format, const PIXELFORMATDESCRIPTOR* descriptor);
int32_t GetPixelFormat(HDC dc);
// Single-buffered surfaces: nothing to exchange.
bool SwapBuffers(HDC dc);

// What the layer knows of one of its formats.
struct PixelFormatInfo {
    bool drawToWindow;
    bool drawToPbuffer;
    bool drawToBitmap;
    bool generic;  // the unaccelerated implementation, with GDI support
    uint8_t depthBits;
    uint8_t stencilBits;
};

std::span<const PixelFormatInfo> pixelFormatTable();
// Null for a number outside 1 ... the number of formats.
const PixelFormatInfo* pixelFormatInfo(int32_t format);
PIXELFORMATDESCRIPTOR describePixelFormat(const PixelFormatInfo& info);
