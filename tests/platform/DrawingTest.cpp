#include "platform/win32/DibSection.h"
#include "platform/win32/Drawing.h"
#include "platform/win32/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A memory DC with a top-down 32-bit section of width x height selected, its pixels set to fill.
struct SectionDc {
    SectionDc(int32_t width, int32_t height, uint32_t fill = 0)
    {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        std::fill(pixels, pixels + width * height, fill);
        SelectObject(dc, bitmap);
        this->width = width;
        this->height = height;
    }
    ~SectionDc()
    {
        SelectObject(dc, static_cast<HBITMAP>(nullptr));
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    SectionDc(const SectionDc&) = delete;
    SectionDc& operator=(const SectionDc&) = delete;

    // 0xAARRGGBB
    uint32_t at(int32_t x, int32_t y) const { return pixels[y * width + x]; }

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// The box of pixels whose colour differs from background; left > right when there is none.
RECT inkBox(const SectionDc& s, uint32_t background)
{
    RECT box{s.width, s.height, -1, -1};
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            if ((s.at(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

}  // namespace

TEST(Drawing, StockObjectsSelectAndDefaultToBlackPenAndWhiteBrush)
{
    SectionDc s(4, 4);
    auto* black = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    auto* grey = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    ASSERT_NE(black, nullptr);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->color, RGB(192, 192, 192));
    EXPECT_EQ(GetStockObject(99), nullptr);
    // A fresh DC has the defaults selected; the answers give back what to restore.
    const HPEN oldPen = SelectObject(s.dc, static_cast<HPEN>(GetStockObject(WHITE_PEN)));
    const HBRUSH oldBrush = SelectObject(s.dc, grey);
    EXPECT_EQ(oldPen, black);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(s.dc, oldPen), GetStockObject(WHITE_PEN));
    EXPECT_EQ(SelectObject(s.dc, oldBrush), grey);
    EXPECT_TRUE(DeleteObject(black));
    EXPECT_EQ(static_cast<HPEN>(GetStockObject(BLACK_PEN))->color, 0u);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0u);
    EXPECT_EQ(SetBkMode(s.dc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(s.dc, 7), 0);
    EXPECT_EQ(GetBkMode(s.dc), TRANSPARENT);
}

TEST(Drawing, RectanglesFillInsideAnOutlineAndStayInTheSection)
{
    struct Case {
        const char* name;
        int32_t pen;
        int32_t brush;
        RECT rect;
        // Probes: x, y, expected 0xAARRGGBB.
        std::vector<std::array<uint32_t, 3>> probes;
    };
    const std::vector<Case> cases = {
        {"grey box with black edge", BLACK_PEN, LTGRAY_BRUSH, {1, 1, 6, 5},
         {{1, 1, 0xFF000000}, {5, 4, 0xFF000000}, {3, 2, 0xFFC0C0C0}, {6, 2, 0x12345678}, {3, 5, 0x12345678},
          {0, 0, 0x12345678}}},
        {"null pen fills the edge too", NULL_PEN, GRAY_BRUSH, {0, 0, 2, 2}, {{0, 0, 0xFF808080}, {1, 1, 0xFF808080}}},
        {"null brush leaves the inside", WHITE_PEN, NULL_BRUSH, {0, 0, 8, 6},
         {{0, 0, 0xFFFFFFFF}, {7, 5, 0xFFFFFFFF}, {3, 3, 0x12345678}}},
        {"past the section is clipped", BLACK_PEN, WHITE_BRUSH, {-5, -5, 100, 100},
         {{0, 0, 0xFFFFFFFF}, {7, 5, 0xFFFFFFFF}}},
        {"corners given backwards", BLACK_PEN, BLACK_BRUSH, {3, 3, 1, 1}, {{1, 1, 0xFF000000}, {2, 2, 0xFF000000}, {3, 3, 0x12345678}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionDc s(8, 6, 0x12345678);
        SelectObject(s.dc, static_cast<HPEN>(GetStockObject(c.pen)));
        SelectObject(s.dc, static_cast<HBRUSH>(GetStockObject(c.brush)));
        ASSERT_TRUE(Rectangle(s.dc, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom));
        for (const auto& [x, y, expected] : c.probes)
            EXPECT_EQ(s.at(int32_t(x), int32_t(y)), expected) << x << "," << y;
    }
    HDC bare = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(Rectangle(bare, 0, 0, 4, 4));
    DeleteDC(bare);
}

// The placeholder's drawing: grey box, transparent background, black text centred on one line.
TEST(Drawing, CentredTextLandsInTheMiddleAndKeepsATransparentBackground)
{
    SectionDc s(160, 60);
    SelectObject(s.dc, static_cast<HPEN>(GetStockObject(NULL_PEN)));
    SelectObject(s.dc, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    ASSERT_TRUE(Rectangle(s.dc, 0, 0, 160, 60));
    SetTextColor(s.dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(s.dc, TRANSPARENT);
    RECT rect{0, 0, 160, 60};
    // No font selected: the call uses a default one of its own and leaves none selected.
    const int32_t height = DrawTextW(s.dc, L"Updating ...", -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_GT(height, 8);
    EXPECT_EQ(s.dc->font, nullptr);
    const RECT ink = inkBox(s, 0xC0C0C0);
    ASSERT_LT(ink.left, ink.right);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 80.0, 3.0);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30.0, 4.0);
    EXPECT_GT(ink.right - ink.left, 40);
    // Transparent background: away from the glyphs the box stays grey, the darkest ink is near black.
    EXPECT_EQ(s.at(ink.left - 2, ink.top) & 0xFFFFFF, 0xC0C0C0u);
    uint32_t darkest = 0xFF;
    for (int32_t x = ink.left; x <= ink.right; ++x) {
        for (int32_t y = ink.top; y <= ink.bottom; ++y)
            darkest = std::min(darkest, s.at(x, y) & 0xFF);
    }
    EXPECT_LT(darkest, 0x40u);

    // Opaque: the text's cells take the background colour.
    SectionDc opaque(160, 60, 0xFFC0C0C0);
    SetBkColor(opaque.dc, RGB(255, 255, 255));
    RECT whole{0, 0, 160, 60};
    DrawTextW(opaque.dc, L"Updating ...", -1, &whole, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(opaque.at(ink.left - 1, 30) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(Drawing, TextLinesMeasureAndClip)
{
    SectionDc s(100, 100, 0xFFFFFFFF);
    RECT measured{10, 10, 10, 10};
    const int32_t two = DrawTextW(s.dc, L"ab\ncd", 5, &measured, DT_CALCRECT);
    const int32_t one = DrawTextW(s.dc, L"ab\ncd", 5, &measured, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(two, 2 * one);
    EXPECT_GT(measured.right, 10);
    EXPECT_EQ(inkBox(s, 0xFFFFFF).right, -1) << "measuring draws nothing";
    // Clipped to the rectangle given.
    RECT small{0, 0, 20, 8};
    DrawTextW(s.dc, L"WWWWWWWW", -1, &small, DT_SINGLELINE);
    const RECT ink = inkBox(s, 0xFFFFFF);
    ASSERT_LE(ink.left, ink.right);
    EXPECT_LT(ink.right, 20);
    EXPECT_LT(ink.bottom, 8);
    EXPECT_EQ(DrawTextW(nullptr, L"x", 1, &small, 0), 0);
    EXPECT_EQ(DrawTextW(s.dc, nullptr, 3, &small, 0), 0);
}
