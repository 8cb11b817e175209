#pragma once
// Fonts and text shaped after the GDI calls, drawn by FreeType from the system's font files (found through
// fontconfig). Three faces exist: "Times New Roman", "Arial" and "Courier New", served by a serif, a sans
// and a monospaced family of the installed fonts; any other face name is substituted by the first. Every
// font owns its FreeType objects, so fonts of different threads never share one. A font is used by one
// thread at a time.

#include <cstdint>

#include "platform/win32/Bitmap.h"
#include "platform/win32/DeviceContext.h"

struct LOGFONTW {
    int32_t lfHeight = 0;  // positive: cell height; negative: character (em) height
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    wchar_t lfFaceName[32] = {};
};

struct TEXTMETRICW {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
    int32_t tmWeight = 0;
    int32_t tmOverhang = 0;
    int32_t tmDigitizedAspectX = 96;
    int32_t tmDigitizedAspectY = 96;
    wchar_t tmFirstChar = 0;
    wchar_t tmLastChar = 0;
    wchar_t tmDefaultChar = 0;
    wchar_t tmBreakChar = 32;
    uint8_t tmItalic = 0;
    uint8_t tmUnderlined = 0;
    uint8_t tmStruckOut = 0;
    uint8_t tmPitchAndFamily = 0;
    uint8_t tmCharSet = 0;
};

struct ABC {
    int32_t abcA;
    uint32_t abcB;
    int32_t abcC;
};

struct POINT {
    int32_t x;
    int32_t y;
};

// 16.16 fixed point as GDI lays it out: fraction first.
struct FIXED {
    uint16_t fract;
    int16_t value;
};

struct POINTFX {
    FIXED x;
    FIXED y;
};

struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

struct GLYPHMETRICS {
    uint32_t gmBlackBoxX;
    uint32_t gmBlackBoxY;
    POINT gmptGlyphOrigin;
    int16_t gmCellIncX;
    int16_t gmCellIncY;
};

// The native outline: polygon headers, each followed by curve records up to cb bytes from the header.
struct TTPOLYGONHEADER {
    uint32_t cb;
    uint32_t dwType;
    POINTFX pfxStart;
};

struct TTPOLYCURVE {
    uint16_t wType;
    uint16_t cpfx;
    POINTFX apfx[1];
};

struct HFONT__;
using HFONT = HFONT__*;

constexpr uint32_t GGO_METRICS = 0;
constexpr uint32_t GGO_NATIVE = 2;
constexpr uint32_t TT_POLYGON_TYPE = 24;
constexpr uint16_t TT_PRIM_LINE = 1;
constexpr uint16_t TT_PRIM_QSPLINE = 2;
constexpr uint16_t TT_PRIM_CSPLINE = 3;
constexpr uint32_t GDI_ERROR = 0xFFFFFFFF;
constexpr uint32_t ETO_CLIPPED = 4;
constexpr uint32_t TA_TOP = 0;
constexpr uint32_t TRUETYPE_FONTTYPE = 4;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
// The size of a font whose height is 0.
constexpr int32_t kDefaultFontHeight = 16;
// Heights past this are clamped: a glyph's bitmap and outline stay bounded.
constexpr int32_t kMaxFontHeight = 2048;

// Null when no font file of the face can be opened.
HFONT CreateFontIndirectW(const LOGFONTW* font);
bool DeleteObject(HFONT font);
// Answers the font selected before (null when none was).
HFONT SelectObject(HDC dc, HFONT font);
bool GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
bool GetCharABCWidthsW(HDC dc, uint32_t first, uint32_t last, ABC* widths);
bool GetTextExtentPoint32W(HDC dc, const wchar_t* text, int32_t count, SIZE* size);
// GGO_METRICS or GGO_NATIVE with the identity matrix (others are refused). Without a buffer the byte count
// needed; with one the byte count written, or GDI_ERROR when it is too small.
uint32_t GetGlyphOutlineW(HDC dc, uint32_t character, uint32_t format, GLYPHMETRICS* metrics, uint32_t size,
                          void* buffer, const MAT2* matrix);

// Calls back for every face of the fixed table whose name equals the font's face name (every face for an
// empty name); answers the callback's last result, which stops the walk when 0, or 1 when none was shown.
using FONTENUMPROCW = int32_t (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, uint32_t type,
                                  intptr_t parameter);
int32_t EnumFontFamiliesExW(HDC dc, const LOGFONTW* font, FONTENUMPROCW callback, intptr_t parameter,
                            uint32_t flags);

uint32_t SetTextColor(HDC dc, uint32_t color);
uint32_t SetBkColor(HDC dc, uint32_t color);
uint32_t SetTextAlign(HDC dc, uint32_t align);
// Draws into the DIB section selected into a memory DC, antialiased, the text's cell filled with the
// background colour first unless the background mode is transparent (SetBkMode). x, y: the cell's top left. With ETO_CLIPPED nothing lands outside rect.
bool ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const RECT* rect, const wchar_t* text,
                 uint32_t count, const int32_t* dx);

constexpr uint32_t RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
