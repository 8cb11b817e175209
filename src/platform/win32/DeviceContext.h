#pragma once
// Device contexts and palettes shaped after the GDI calls. There is no display: a window's DC, the
// "DISPLAY" DC and a pixel buffer's DC each draw into a surface in memory (B, G, R, A bytes, rows bottom-up)
// that the WGL layer hands to the GL renderer. Gamma ramps are only stored, per DC, so that no session
// changes what another one sees.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct HWND__;
using HWND = HWND__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;
struct HFONT__;
struct HBITMAP__;
struct HPEN__;
struct HBRUSH__;

constexpr uint32_t OBJ_PAL = 5;
constexpr uint32_t OBJ_DC = 3;
constexpr uint32_t OBJ_BITMAP = 7;
constexpr uint32_t OBJ_MEMDC = 10;

// The size of the virtual screen behind the "DISPLAY" DC.
constexpr int32_t kDisplayWidth = 1920;
constexpr int32_t kDisplayHeight = 1080;

// The largest surface side the renderer draws into; larger windows cannot take a context.
constexpr int32_t kMaxSurfaceSide = 16384;

// The pixels a DC draws into, kept alive by whoever renders into them.
struct DrawSurface {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // width * height, 0xAARRGGBB
};

struct HDC__ {
    // memory: made by CreateCompatibleDC; it draws text into the DIB section selected into it.
    enum class Kind { window, display, pbuffer, memory };

    HDC__(Kind kind, HWND window, int32_t width, int32_t height);

    // The surface at the DC's current size; a new one when the size changed. Null when memory is short or
    // a side is above kMaxSurfaceSide.
    std::shared_ptr<DrawSurface> surface();
    void resize(int32_t newWidth, int32_t newHeight);

    Kind kind;
    HWND window;  // the owner of a window DC
    int32_t width;
    int32_t height;
    int32_t pixelFormat = 0;  // 0 until SetPixelFormat; fixed for a pixel buffer
    HPALETTE palette = nullptr;
    std::array<uint16_t, 3 * 256> gammaRamp;
    // Text state (platform/win32/Font.h): the selected font and bitmap, colours as 0x00BBGGRR, alignment.
    HFONT__* font = nullptr;
    HBITMAP__* bitmap = nullptr;
    uint32_t textColor = 0;
    uint32_t backColor = 0xFFFFFF;
    uint32_t textAlign = 0;
    int32_t mapMode = 1;
    // Shapes (platform/win32/Drawing.h): null selects the black pen and the white brush; background mode
    // 2 (opaque) fills text cells with backColor, 1 (transparent) leaves them.
    HPEN__* pen = nullptr;
    HBRUSH__* brush = nullptr;
    int32_t backMode = 2;

private:
    std::shared_ptr<DrawSurface> surface_;
};
using HDC = HDC__*;

struct PALETTEENTRY {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

// Followed in memory by palNumEntries - 1 further entries, as in Win32.
struct LOGPALETTE {
    uint16_t palVersion;
    uint16_t palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

// driver "DISPLAY" gives a DC on the virtual screen; other drivers fail. Delete it with DeleteDC.
HDC CreateDCW(const wchar_t* driver, const wchar_t* device, const wchar_t* output, const void* initData);
bool DeleteDC(HDC dc);
uint32_t GetObjectType(HDC dc);
uint32_t GetObjectType(HPALETTE palette);

// ramp: three arrays of 256 16-bit values (red, green, blue).
bool GetDeviceGammaRamp(HDC dc, void* ramp);
bool SetDeviceGammaRamp(HDC dc, const void* ramp);

HPALETTE CreatePalette(const LOGPALETTE* palette);
bool DeleteObject(HPALETTE palette);
// Answers the previously selected palette (null when none was).
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
// The number of entries mapped, or -1 (GDI_ERROR) without a DC.
int32_t RealizePalette(HDC dc);
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY* entries);
