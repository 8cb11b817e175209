#pragma once
// Pens, brushes, rectangles and formatted text shaped after the GDI calls, drawing into the DIB section
// selected into a memory DC. Only the stock pens and brushes exist; they are constant and never deleted.

#include <cstdint>

#include "platform/win32/Bitmap.h"
#include "platform/win32/DeviceContext.h"

struct HPEN__ {
    int32_t style;  // PS_SOLID or PS_NULL
    uint32_t color;  // 0x00BBGGRR
};
using HPEN = HPEN__*;

struct HBRUSH__ {
    uint32_t style;  // BS_SOLID or BS_NULL
    uint32_t color;
};
using HBRUSH = HBRUSH__*;

using HGDIOBJ = void*;

constexpr int32_t PS_SOLID = 0;
constexpr int32_t PS_NULL = 5;
constexpr uint32_t BS_SOLID = 0;
constexpr uint32_t BS_NULL = 1;

constexpr int32_t WHITE_BRUSH = 0;
constexpr int32_t LTGRAY_BRUSH = 1;
constexpr int32_t GRAY_BRUSH = 2;
constexpr int32_t DKGRAY_BRUSH = 3;
constexpr int32_t BLACK_BRUSH = 4;
constexpr int32_t NULL_BRUSH = 5;
constexpr int32_t WHITE_PEN = 6;
constexpr int32_t BLACK_PEN = 7;
constexpr int32_t NULL_PEN = 8;

constexpr int32_t TRANSPARENT = 1;
constexpr int32_t OPAQUE = 2;

constexpr int32_t COLOR_WINDOW = 5;
constexpr int32_t COLOR_WINDOWTEXT = 8;
constexpr int32_t COLOR_BTNFACE = 15;

constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;

// A stock pen (HPEN) or brush (HBRUSH) by index; null for other indices.
HGDIOBJ GetStockObject(int32_t index);
// Answer the pen or brush selected before (the stock default when none was).
HPEN SelectObject(HDC dc, HPEN pen);
HBRUSH SelectObject(HDC dc, HBRUSH brush);
// Stock objects are never deleted: true without doing anything.
bool DeleteObject(HPEN pen);
bool DeleteObject(HBRUSH brush);
// The colour (0x00BBGGRR) of a system colour index; 0 for unknown indices.
uint32_t GetSysColor(int32_t index);
// TRANSPARENT or OPAQUE; answers the mode before, or 0 for another mode or without a DC.
int32_t SetBkMode(HDC dc, int32_t mode);
int32_t GetBkMode(HDC dc);

// Fills right - left x bottom - top pixels from (left, top) with the brush (alpha made opaque) and outlines
// them with the pen, one pixel wide inside the rectangle. Clipped to the section; false without a DC or
// section.
bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Draws text in rect with the selected font (without one, a default font of kDefaultFontHeight for the call),
// one line with DT_SINGLELINE, else a line per '\n'; DT_CENTER / DT_RIGHT place each line across,
// DT_VCENTER / DT_BOTTOM a single line down. Clipped to rect unless DT_NOCLIP; DT_CALCRECT only measures,
// setting rect's right and bottom. count -1: text ends at its null. Answers the text's height, 0 on failure.
int32_t DrawTextW(HDC dc, const wchar_t* text, int32_t count, RECT* rect, uint32_t format);
