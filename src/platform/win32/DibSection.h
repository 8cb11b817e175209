#pragma once
// Memory device contexts and device-independent bitmap sections shaped after the GDI calls. Only 32-bit
// sections are made, uncompressed or with the bit-field masks of that same layout; the section owns its
// pixel bits (B, G, R, A bytes, zeroed at creation) until DeleteObject.

#include <cstdint>
#include <vector>

#include "platform/win32/Bitmap.h"
#include "platform/win32/DeviceContext.h"

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// A header with bit-field compression and its red, green and blue masks.
struct BITMAPINFO_BITFIELDS {
    BITMAPINFOHEADER bmiHeader;
    uint32_t masks[3];
};

struct HBITMAP__ {
    int32_t width = 0;
    int32_t height = 0;  // as given: negative for top-down rows
    uint16_t bitCount = 32;
    uint32_t compression = BI_RGB;
    uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    std::vector<uint8_t> bits;
};
using HBITMAP = HBITMAP__*;

constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr int32_t MM_TEXT = 1;
constexpr int32_t LOGPIXELSX = 88;
constexpr int32_t LOGPIXELSY = 90;
// The dots per inch every DC reports.
constexpr int32_t kScreenDotsPerInch = 96;
// The largest side of a section.
constexpr int32_t kMaxDibSide = 16384;

// A memory DC; the given DC is not needed. Delete it with DeleteDC.
HDC CreateCompatibleDC(HDC dc);
// A 32-bit section of the header's size, BI_RGB or BI_BITFIELDS with the masks 0x00FF0000, 0x0000FF00 and
// 0x000000FF after the header (BITMAPINFO_BITFIELDS); null for any other format or masks, a side of 0 or past
// kMaxDibSide, or when memory is short. bits receives the pixels.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t offset);
// Answers the bitmap selected before (null when none was).
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// The caller selects it out of its DC first.
bool DeleteObject(HBITMAP bitmap);
int32_t SetMapMode(HDC dc, int32_t mode);
// LOGPIXELSX and LOGPIXELSY: kScreenDotsPerInch; 0 for other indices or without a DC.
int32_t GetDeviceCaps(HDC dc, int32_t index);
