#pragma once
// Memory device contexts and device-independent bitmap sections shaped after the GDI calls. Only 32-bit
// uncompressed sections are made; the section owns its pixel bits (B, G, R, A bytes, zeroed at creation)
// until DeleteObject.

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

struct HBITMAP__ {
    int32_t width = 0;
    int32_t height = 0;  // as given: negative for top-down rows
    std::vector<uint8_t> bits;
};
using HBITMAP = HBITMAP__*;

constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr int32_t MM_TEXT = 1;
// The largest side of a section.
constexpr int32_t kMaxDibSide = 16384;

// A memory DC; the given DC is not needed. Delete it with DeleteDC.
HDC CreateCompatibleDC(HDC dc);
// A 32-bit BI_RGB section of the header's size; null for any other format, a side of 0 or past
// kMaxDibSide, or when memory is short. bits receives the pixels.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t offset);
// Answers the bitmap selected before (null when none was).
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// The caller selects it out of its DC first.
bool DeleteObject(HBITMAP bitmap);
int32_t SetMapMode(HDC dc, int32_t mode);
