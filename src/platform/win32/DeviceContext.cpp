/*
 * Implements device contexts, their in-memory surfaces and palettes. A context records its size
 * and hands out a surface of that size on request, making a new one only when the size has
 * changed. Gamma ramps and the selected palette are plain state on the context and change no
 * pixels here. Contexts hold palettes by bare pointer, so a palette must outlive its use through a
 * context.
 */
#include "platform/win32/DeviceContext.h"

#include "platform/win32/LastError.h"

#include <cstring>
#include <cwchar>
#include <new>

struct HPALETTE__ {
    std::vector<PALETTEENTRY> entries;
};

namespace {

constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;

}  // namespace

HDC__::HDC__(Kind kind_, HWND window_, int32_t width_, int32_t height_)
    : kind(kind_), window(window_), width(width_), height(height_)
{
    for (int channel = 0; channel < 3; ++channel) {
        for (int i = 0; i < 256; ++i)
            gammaRamp[size_t(channel * 256 + i)] = uint16_t(i * 257);
    }
}

std::shared_ptr<DrawSurface> HDC__::surface()
{
    // An empty window still gets a surface of one pixel.
    const int32_t w = width > 0 ? width : 1;
    const int32_t h = height > 0 ? height : 1;
    if (surface_ && surface_->width == w && surface_->height == h)
        return surface_;
    if (w > kMaxSurfaceSide || h > kMaxSurfaceSide) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    try {
        auto fresh = std::make_shared<DrawSurface>();
        fresh->width = w;
        fresh->height = h;
        fresh->pixels.assign(size_t(w) * size_t(h), 0u);
        // Stored last, so a failed allocation keeps the old surface. Whoever shares that one keeps
        // its pixels after the replacement.
        surface_ = std::move(fresh);
    } catch (const std::bad_alloc&) {
        SetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    return surface_;
}

void HDC__::resize(int32_t newWidth, int32_t newHeight)
{
    // Only notes the size; the next call to surface() does the reallocation.
    width = newWidth;
    height = newHeight;
}

HDC CreateDCW(const wchar_t* driver, const wchar_t*, const wchar_t*, const void*)
{
    if (!driver || std::wcscmp(driver, L"DISPLAY") != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return new HDC__(HDC__::Kind::display, nullptr, kDisplayWidth, kDisplayHeight);
}

bool DeleteDC(HDC dc)
{
    // Window and pixel-buffer DCs belong to their window or buffer.
    if (!dc || (dc->kind != HDC__::Kind::display && dc->kind != HDC__::Kind::memory)) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    delete dc;
    return true;
}

uint32_t GetObjectType(HDC dc)
{
    return dc ? OBJ_DC : 0;
}

uint32_t GetObjectType(HPALETTE palette)
{
    return palette ? OBJ_PAL : 0;
}

bool GetDeviceGammaRamp(HDC dc, void* ramp)
{
    if (!dc || !ramp)
        return false;
    // Copies 3 * 256 * 2 = 1536 bytes, which the caller's buffer must hold.
    std::memcpy(ramp, dc->gammaRamp.data(), sizeof(dc->gammaRamp));
    return true;
}

bool SetDeviceGammaRamp(HDC dc, const void* ramp)
{
    if (!dc || !ramp)
        return false;
    std::memcpy(dc->gammaRamp.data(), ramp, sizeof(dc->gammaRamp));
    return true;
}

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto* result = new HPALETTE__;
    // Reads palNumEntries entries past the declared array of one, so the caller must have laid
    // them out behind the header.
    result->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return result;
}

bool DeleteObject(HPALETTE palette)
{
    if (!palette)
        return false;
    delete palette;
    return true;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool)
{
    if (!dc || !palette) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    HPALETTE previous = dc->palette;
    dc->palette = palette;
    return previous;
}

int32_t RealizePalette(HDC dc)
{
    if (!dc)
        return -1;
    return dc->palette ? int32_t(dc->palette->entries.size()) : 0;
}

uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY* entries)
{
    if (!palette || start >= palette->entries.size())
        return 0;
    // Counted from start: with 256 entries, start 250 and count 10 give 6. Without a buffer this
    // remainder is the answer.
    const uint32_t available = uint32_t(palette->entries.size()) - start;
    if (!entries)
        return available;
    const uint32_t n = count < available ? count : available;
    for (uint32_t i = 0; i < n; ++i)
        entries[i] = palette->entries[start + i];
    return n;
}
