/*
 * Draws rectangles and text into the bitmap selected into a context, and supplies the stock pens
 * and brushes. Selecting stores a pointer in the context and answers the previous object, with the
 * stock default standing in for an empty slot. Rectangle writes pixels directly, while DrawTextW
 * only lays out lines and leaves measuring and drawing to the font calls. Colours arrive as
 * 0x00BBGGRR and are stored as blue, green, red, alpha bytes.
 */
#include "platform/win32/Drawing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

#include "platform/win32/DibSection.h"
#include "platform/win32/Font.h"
#include "platform/win32/LastError.h"

namespace {

constexpr uint32_t kDrawInvalidHandle = 6;

// Constant: selecting one stores its address, nothing ever writes through it.
constexpr HBRUSH__ kStockBrushes[] = {
    {BS_SOLID, 0xFFFFFF}, {BS_SOLID, 0xC0C0C0}, {BS_SOLID, 0x808080}, {BS_SOLID, 0x404040},
    {BS_SOLID, 0x000000}, {BS_NULL, 0x000000},
};
// The order must follow the stock indices, as stockPen subtracts WHITE_PEN to find the element.
constexpr HPEN__ kStockPens[] = {{PS_SOLID, 0xFFFFFF}, {PS_SOLID, 0x000000}, {PS_NULL, 0x000000}};

HPEN stockPen(int32_t index)
{
    return const_cast<HPEN>(&kStockPens[index - WHITE_PEN]);
}

HBRUSH stockBrush(int32_t index)
{
    // The brush index is used directly, so the table's order must match the stock constants. The
    // const_cast only fits the handle type.
    return const_cast<HBRUSH>(&kStockBrushes[index]);
}

// Writes colour (0x00BBGGRR) as an opaque B, G, R, A pixel of the section.
void putPixel(HBITMAP bitmap, int32_t x, int32_t y, uint32_t color)
{
    const int32_t height = std::abs(bitmap->height);
    // A negative height means top-down rows. Otherwise the bottom row comes first: with height 10,
    // y = 0 lands in row 9. Nothing is checked here, so the caller must clip x and y to the
    // bitmap.
    const int32_t row = bitmap->height < 0 ? y : height - 1 - y;
    uint8_t* pixel = bitmap->bits.data() + (size_t(row) * size_t(bitmap->width) + size_t(x)) * 4;
    pixel[0] = uint8_t(color >> 16);
    pixel[1] = uint8_t(color >> 8);
    pixel[2] = uint8_t(color);
    pixel[3] = 0xFF;
}

// Puts handle into the DC's slot; answers what was there (fallback for none), null when refused.
template <class Handle>
Handle selectInto(Handle* slot, Handle handle, Handle fallback)
{
    if (!slot || !handle) {
        SetLastError(kDrawInvalidHandle);
        return nullptr;
    }
    // Answering the stock default for an empty slot gives the caller a handle that can be selected
    // back later; null is kept for refusals.
    Handle previous = *slot ? *slot : fallback;
    *slot = handle;
    return previous;
}

// Lets a unique_ptr release the temporary font of DrawTextW through the font overload of
// DeleteObject.
struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};

}  // namespace

HGDIOBJ GetStockObject(int32_t index)
{
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH)
        return stockBrush(index);
    if (index >= WHITE_PEN && index <= NULL_PEN)
        return stockPen(index);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
}

HPEN SelectObject(HDC dc, HPEN pen)
{
    // Without a context the null slot sends the call through selectInto's refusal, which sets the
    // error.
    return dc ? selectInto(&dc->pen, pen, stockPen(BLACK_PEN)) : selectInto<HPEN>(nullptr, pen, nullptr);
}

HBRUSH SelectObject(HDC dc, HBRUSH brush)
{
    return dc ? selectInto(&dc->brush, brush, stockBrush(WHITE_BRUSH)) : selectInto<HBRUSH>(nullptr, brush, nullptr);
}

bool DeleteObject(HPEN pen)
{
    // Frees nothing, so passing a stock pen, which lives in constant storage, does no harm; the
    // brush overload works the same way.
    return pen != nullptr;
}

bool DeleteObject(HBRUSH brush)
{
    return brush != nullptr;
}

uint32_t GetSysColor(int32_t index)
{
    switch (index) {
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_BTNFACE: return 0xF0F0F0;
    // An unknown index gives the same 0 as black window text, so the result alone does not reveal
    // it.
    default: return 0;
    }
}

int32_t SetBkMode(HDC dc, int32_t mode)
{
    // 0 is neither of the two modes, so a caller can tell a refusal from a previous mode.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(dc->backMode, mode);
}

int32_t GetBkMode(HDC dc)
{
    return dc ? dc->backMode : 0;
}

bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!dc || !dc->bitmap) {
        SetLastError(kDrawInvalidHandle);
        return false;
    }
    HBITMAP bitmap = dc->bitmap;
    const HPEN__& pen = dc->pen ? *dc->pen : kStockPens[BLACK_PEN - WHITE_PEN];
    const HBRUSH__& brush = dc->brush ? *dc->brush : kStockBrushes[WHITE_BRUSH];
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // The loops run over the part inside the bitmap, but the original corners are kept for the
    // edge test. Right and bottom are exclusive.
    const int32_t x0 = std::max(left, 0);
    const int32_t y0 = std::max(top, 0);
    const int32_t x1 = std::min(right, bitmap->width);
    const int32_t y1 = std::min(bottom, std::abs(bitmap->height));
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            // Compared with the unclipped sides, so no border appears where the bitmap cuts the
            // shape: left -5 and right 10 draw columns 0 to 9 with an edge only at 9. With a null
            // pen, edge pixels fall through to the brush.
            const bool edge = x == left || x == right - 1 || y == top || y == bottom - 1;
            if (edge && pen.style != PS_NULL)
                putPixel(bitmap, x, y, pen.color);
            else if (brush.style != BS_NULL)
                putPixel(bitmap, x, y, brush.color);
        }
    }
    return true;
}

int32_t DrawTextW(HDC dc, const wchar_t* text, int32_t count, RECT* rect, uint32_t format)
{
    if (!dc || !rect || (!text && count != 0)) {
        SetLastError(kDrawInvalidHandle);
        return 0;
    }
    // A negative count means the text is terminated. Null text passes only with count 0, and then
    // no character is read.
    const size_t length = count < 0 ? std::wcslen(text) : size_t(count);
    // Without a selected font the call draws with a default one of its own.
    std::unique_ptr<HFONT__, FontDeleter> ownFont;
    HFONT previousFont = nullptr;
    if (!dc->font) {
        LOGFONTW description;
        description.lfHeight = kDefaultFontHeight;
        description.lfWeight = FW_NORMAL;
        wcsncpy(description.lfFaceName, L"Arial", 31);
        ownFont.reset(CreateFontIndirectW(&description));
        if (!ownFont)
            return 0;
        previousFont = SelectObject(dc, ownFont.get());
    }
    // Declared after ownFont and so destroyed before it: the earlier font is put back before the
    // temporary one is deleted, on every return path.
    struct Restore {
        HDC dc;
        bool owned;
        HFONT previous;
        ~Restore()
        {
            if (owned)
                SelectObject(dc, previous);
        }
    } restore{dc, ownFont != nullptr, previousFont};

    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    const int32_t lineHeight = metrics.tmHeight;
    // Lines as [start, end) spans of the text.
    std::vector<std::pair<size_t, size_t>> lines;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        // The end test comes first, so text[length] is never read. "ab\ncd" gives [0, 2) and [3,
        // 5); a trailing newline adds an empty line, and empty text still counts as one line. With
        // DT_SINGLELINE newlines do not split.
        if (i == length || ((format & DT_SINGLELINE) == 0 && text[i] == L'\n')) {
            lines.emplace_back(start, i);
            start = i + 1;
        }
    }
    const int64_t height = int64_t(lineHeight) * int64_t(lines.size());
    int32_t widest = 0;
    std::vector<int32_t> widths(lines.size(), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        SIZE extent{0, 0};
        const auto [from, to] = lines[i];
        GetTextExtentPoint32W(dc, text + from, int32_t(std::min<size_t>(to - from, INT32_MAX)), &extent);
        widths[i] = extent.cx;
        widest = std::max(widest, extent.cx);
    }
    // Measuring only: right and bottom are set from the widest line and the total height, left and
    // top stay, and nothing is drawn.
    if ((format & DT_CALCRECT) != 0) {
        rect->right = int32_t(std::min<int64_t>(int64_t(rect->left) + widest, INT32_MAX));
        rect->bottom = int32_t(std::min<int64_t>(int64_t(rect->top) + height, INT32_MAX));
        return int32_t(std::min<int64_t>(height, INT32_MAX));
    }
    // Vertical placement applies to single-line text only; other text starts at the top. With top
    // 0, bottom 40 and a line height of 16, centring gives y = 12.
    int64_t y = rect->top;
    if ((format & DT_SINGLELINE) != 0 && (format & DT_VCENTER) != 0)
        y = (int64_t(rect->top) + rect->bottom - lineHeight) / 2;
    else if ((format & DT_SINGLELINE) != 0 && (format & DT_BOTTOM) != 0)
        y = int64_t(rect->bottom) - lineHeight;
    const uint32_t options = (format & DT_NOCLIP) != 0 ? 0 : ETO_CLIPPED;
    for (size_t i = 0; i < lines.size(); ++i, y += lineHeight) {
        int64_t x = rect->left;
        if ((format & DT_CENTER) != 0)
            x = (int64_t(rect->left) + rect->right - widths[i]) / 2;
        else if ((format & DT_RIGHT) != 0)
            x = int64_t(rect->right) - widths[i];
        const auto [from, to] = lines[i];
        // A line whose position does not fit 32 bits is skipped, as the casts below would
        // otherwise move it somewhere else.
        if (y < INT32_MIN || y > INT32_MAX || x < INT32_MIN || x > INT32_MAX)
            continue;
        ExtTextOutW(dc, int32_t(x), int32_t(y), options, rect, text + from,
                    uint32_t(std::min<size_t>(to - from, UINT32_MAX)), nullptr);
    }
    // The full text height is answered even when clipping or a skipped line left part of it
    // undrawn.
    return int32_t(std::min<int64_t>(height, INT32_MAX));
}
