#include "platform/wgl/PixelFormat.h"

#include "platform/win32/LastError.h"

#include <iterator>

namespace {

constexpr PixelFormatInfo kFormats[] = {
    {true, true, false, false, 24, 8},  {true, true, false, false, 24, 0},  {true, true, false, false, 16, 0},
    {true, true, false, false, 0, 0},   {false, true, false, false, 24, 8}, {false, true, false, false, 24, 0},
    {false, true, false, false, 16, 0}, {false, true, false, false, 0, 0},  {true, false, true, true, 24, 8},
    {true, false, true, true, 24, 0},   {true, false, true, true, 16, 0},   {true, false, true, true, 0, 0},
};

constexpr int32_t kFormatCount = int32_t(std::size(kFormats));

int32_t shortfall(int32_t have, int32_t want)
{
    return have < want ? want - have : 0;
}

int32_t excess(int32_t have, int32_t want)
{
    return have > want ? have - want : 0;
}

// Lower is better; hard requirements are checked before.
int32_t formatPenalty(const PixelFormatInfo& info, const PIXELFORMATDESCRIPTOR& request)
{
    int32_t penalty = 0;
    const bool wantsGeneric = (request.dwFlags & PFD_GENERIC_FORMAT) != 0;
    if (wantsGeneric != info.generic)
        penalty += wantsGeneric ? 10000 : 5000;
    // Formats here are single buffered and mono.
    if ((request.dwFlags & PFD_DOUBLEBUFFER) && !(request.dwFlags & PFD_DOUBLEBUFFER_DONTCARE))
        penalty += 1000;
    if ((request.dwFlags & PFD_STEREO) && !(request.dwFlags & PFD_STEREO_DONTCARE))
        penalty += 1000;
    if (!(request.dwFlags & PFD_DEPTH_DONTCARE)) {
        penalty += 100 * shortfall(info.depthBits, request.cDepthBits);
        penalty += excess(info.depthBits, request.cDepthBits);
    }
    penalty += 100 * shortfall(info.stencilBits, request.cStencilBits);
    penalty += excess(info.stencilBits, request.cStencilBits);
    penalty += 100 * shortfall(8, request.cAlphaBits);
    return penalty;
}

}  // namespace

std::span<const PixelFormatInfo> pixelFormatTable()
{
    return kFormats;
}

const PixelFormatInfo* pixelFormatInfo(int32_t format)
{
    return format >= 1 && format <= kFormatCount ? &kFormats[format - 1] : nullptr;
}

PIXELFORMATDESCRIPTOR describePixelFormat(const PixelFormatInfo& info)
{
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    d.dwFlags = PFD_SUPPORT_OPENGL;
    if (info.drawToWindow)
        d.dwFlags |= PFD_DRAW_TO_WINDOW;
    if (info.drawToBitmap)
        d.dwFlags |= PFD_DRAW_TO_BITMAP;
    d.dwFlags |= info.generic ? PFD_GENERIC_FORMAT | PFD_SUPPORT_GDI : PFD_GENERIC_ACCELERATED;
    d.iPixelType = PFD_TYPE_RGBA;
    // Memory order B, G, R, A: one little-endian 0xAARRGGBB word.
    d.cColorBits = 32;
    d.cRedBits = 8;
    d.cRedShift = 16;
    d.cGreenBits = 8;
    d.cGreenShift = 8;
    d.cBlueBits = 8;
    d.cBlueShift = 0;
    d.cAlphaBits = 8;
    d.cAlphaShift = 24;
    d.cDepthBits = info.depthBits;
    d.cStencilBits = info.stencilBits;
    d.iLayerType = PFD_MAIN_PLANE;
    return d;
}

int32_t ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request)
{
    if (!dc || !request) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    if (request->iPixelType != PFD_TYPE_RGBA)
        return 0;
    constexpr uint32_t kRequired = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
    int32_t best = 0;
    int32_t bestPenalty = 0;
    for (int32_t i = 0; i < kFormatCount; ++i) {
        const PIXELFORMATDESCRIPTOR described = describePixelFormat(kFormats[i]);
        if ((request->dwFlags & kRequired & ~described.dwFlags) != 0)
            continue;
        const int32_t penalty = formatPenalty(kFormats[i], *request);
        if (best == 0 || penalty < bestPenalty) {
            best = i + 1;
            bestPenalty = penalty;
        }
    }
    return best;
}

int32_t DescribePixelFormat(HDC dc, int32_t format, uint32_t bytes, PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!dc) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    if (!descriptor)
        return kFormatCount;
    const PixelFormatInfo* info = pixelFormatInfo(format);
    if (!info || bytes < sizeof(PIXELFORMATDESCRIPTOR)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    *descriptor = describePixelFormat(*info);
    return kFormatCount;
}

bool SetPixelFormat(HDC dc, int32_t format, const PIXELFORMATDESCRIPTOR*)
{
    const PixelFormatInfo* info = pixelFormatInfo(format);
    // A window or the screen takes only formats that draw to a window; a pixel buffer's format is its own.
    if (!dc || !info || (dc->kind != HDC__::Kind::pbuffer && !info->drawToWindow)) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return false;
    }
    if (dc->pixelFormat != 0 && dc->pixelFormat != format) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return false;
    }
    dc->pixelFormat = format;
    return true;
}

int32_t GetPixelFormat(HDC dc)
{
    if (!dc) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    return dc->pixelFormat;
}

bool SwapBuffers(HDC dc)
{
    return dc && dc->pixelFormat != 0;
}
