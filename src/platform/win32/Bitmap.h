#pragma once
// The Win32 bitmap records the render devices' read-back and the bitmap writer use, laid out as Win32
// lays them out.

#include <cstdint>

struct BITMAPINFOHEADER {
    uint32_t biSize = sizeof(BITMAPINFOHEADER);
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows bottom-up
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;  // BI_RGB
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

constexpr uint32_t BI_RGB = 0;
// The three colour masks follow the header.
constexpr uint32_t BI_BITFIELDS = 3;

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct SIZE {
    int32_t cx;
    int32_t cy;
};

static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(RECT) == 16);
