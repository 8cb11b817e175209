#include "platform/win32/DibSection.h"
#include "platform/win32/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using DcHandle = std::unique_ptr<HDC__, DcDeleter>;
using FontHandle = std::unique_ptr<HFONT__, FontDeleter>;

FontHandle makeFont(const wchar_t* face, int32_t height)
{
    LOGFONTW description;
    wcsncpy(description.lfFaceName, face, 31);
    description.lfHeight = height;
    description.lfWeight = FW_NORMAL;
    return FontHandle(CreateFontIndirectW(&description));
}

double fixedValue(FIXED f)
{
    return f.value + f.fract / 65536.0;
}

// Each contour's points (start, then every record point) and the record types seen.
struct Contours {
    std::vector<std::vector<std::pair<double, double>>> points;
    std::vector<uint16_t> recordTypes;
};

Contours readOutline(const std::vector<uint8_t>& bytes)
{
    Contours out;
    size_t pos = 0;
    while (pos + sizeof(TTPOLYGONHEADER) <= bytes.size()) {
        TTPOLYGONHEADER header;
        std::memcpy(&header, bytes.data() + pos, sizeof header);
        EXPECT_EQ(header.dwType, TT_POLYGON_TYPE);
        EXPECT_LE(pos + header.cb, bytes.size());
        auto& contour = out.points.emplace_back();
        contour.emplace_back(fixedValue(header.pfxStart.x), fixedValue(header.pfxStart.y));
        for (size_t at = pos + sizeof header; at < pos + header.cb;) {
            uint16_t type = 0;
            uint16_t count = 0;
            std::memcpy(&type, bytes.data() + at, 2);
            std::memcpy(&count, bytes.data() + at + 2, 2);
            out.recordTypes.push_back(type);
            for (uint16_t i = 0; i < count; ++i) {
                POINTFX p;
                std::memcpy(&p, bytes.data() + at + 4 + i * sizeof(POINTFX), sizeof p);
                contour.emplace_back(fixedValue(p.x), fixedValue(p.y));
            }
            at += 4 + count * sizeof(POINTFX);
        }
        pos += header.cb;
    }
    return out;
}

double signedArea(const std::vector<std::pair<double, double>>& contour)
{
    double sum = 0.0;
    for (size_t i = 0; i < contour.size(); ++i) {
        const auto& a = contour[i];
        const auto& b = contour[(i + 1) % contour.size()];
        sum += a.first * b.second - a.second * b.first;
    }
    return sum / 2.0;
}

int32_t answerTwo(const LOGFONTW*, const TEXTMETRICW*, uint32_t, intptr_t)
{
    return 2;
}

}  // namespace

TEST(Font, PositiveHeightIsTheCellAndFacesComeFromTheFixedTable)
{
    DcHandle dc(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
    for (const wchar_t* face : {L"Times New Roman", L"Arial", L"Courier New", L"No Such Face"}) {
        FontHandle font = makeFont(face, 75);
        ASSERT_NE(font, nullptr) << "no font file for the face; fontconfig finds none";
        SelectObject(dc.get(), font.get());
        TEXTMETRICW metrics;
        ASSERT_TRUE(GetTextMetricsW(dc.get(), &metrics));
        EXPECT_EQ(metrics.tmHeight, 75);
        EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, 75);
        EXPECT_GT(metrics.tmDescent, 0);
        SIZE extent;
        ASSERT_TRUE(GetTextExtentPoint32W(dc.get(), L"MM", 2, &extent));
        EXPECT_GT(extent.cx, 20);
        SelectObject(dc.get(), static_cast<HFONT>(nullptr));
    }
    LOGFONTW query;
    wcsncpy(query.lfFaceName, L"courier new", 31);
    EXPECT_EQ(EnumFontFamiliesExW(dc.get(), &query, &answerTwo, 0, 0), 2);
    wcsncpy(query.lfFaceName, L"Garamond", 31);
    EXPECT_EQ(EnumFontFamiliesExW(dc.get(), &query, &answerTwo, 0, 0), 1);
}

TEST(Font, NativeOutlineOfOHasAClockwiseOuterAndACounterClockwiseInnerContour)
{
    DcHandle dc(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
    FontHandle font = makeFont(L"Arial", 75);
    ASSERT_NE(font, nullptr);
    SelectObject(dc.get(), font.get());
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS metrics;
    const uint32_t size = GetGlyphOutlineW(dc.get(), L'o', GGO_NATIVE, &metrics, 0, nullptr, &identity);
    ASSERT_NE(size, GDI_ERROR);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(GetGlyphOutlineW(dc.get(), L'o', GGO_NATIVE, &metrics, size - 1, bytes.data(), &identity), GDI_ERROR);
    ASSERT_EQ(GetGlyphOutlineW(dc.get(), L'o', GGO_NATIVE, &metrics, size, bytes.data(), &identity), size);
    EXPECT_GT(metrics.gmCellIncX, 20);

    const Contours contours = readOutline(bytes);
    // The fonts list the two in either order: the outer one runs clockwise, the inner one against.
    ASSERT_EQ(contours.points.size(), 2u);
    const double first = signedArea(contours.points[0]);
    const double second = signedArea(contours.points[1]);
    EXPECT_LT(std::min(first, second), 0.0);
    EXPECT_GT(std::max(first, second), 0.0);
    EXPECT_GT(std::abs(std::min(first, second)), std::max(first, second));
    EXPECT_NE(std::find(contours.recordTypes.begin(), contours.recordTypes.end(), TT_PRIM_QSPLINE),
              contours.recordTypes.end());
    // Device units with y up: the glyph sits on the base line, below the ascent.
    for (const auto& contour : contours.points) {
        for (const auto& [x, y] : contour) {
            EXPECT_GT(y, -2.0);
            EXPECT_LT(y, 60.0);
            EXPECT_GT(x, -1.0);
        }
    }
    const MAT2 doubled{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    EXPECT_EQ(GetGlyphOutlineW(dc.get(), L'o', GGO_NATIVE, &metrics, 0, nullptr, &doubled), GDI_ERROR);
    SelectObject(dc.get(), static_cast<HFONT>(nullptr));
}

TEST(Font, ClippedTextStaysInsideItsRectangle)
{
    DcHandle dc(CreateCompatibleDC(nullptr));
    FontHandle font = makeFont(L"Arial", 40);
    ASSERT_NE(font, nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = -64;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    SelectObject(dc.get(), bitmap);
    SelectObject(dc.get(), font.get());
    SetTextColor(dc.get(), RGB(255, 255, 255));
    SetBkColor(dc.get(), RGB(0, 0, 0));
    const RECT rect{4, 4, 20, 30};
    ASSERT_TRUE(ExtTextOutW(dc.get(), 4, 4, ETO_CLIPPED, &rect, L"W", 1, nullptr));
    const auto* pixels = static_cast<const uint8_t*>(bits);
    int inside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint8_t blue = pixels[(y * 64 + x) * 4];
            const bool within = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (!within) {
                EXPECT_EQ(blue, 0) << x << "," << y;
            }
            inside += within && blue > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 20);

    BITMAPINFO wrong = info;
    wrong.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CreateDIBSection(dc.get(), &wrong, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    SelectObject(dc.get(), static_cast<HFONT>(nullptr));
    SelectObject(dc.get(), static_cast<HBITMAP>(nullptr));
    DeleteObject(bitmap);
}

namespace {

std::vector<uint8_t> outlineOf(HDC dc, uint32_t character, GLYPHMETRICS& metrics)
{
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const uint32_t size = GetGlyphOutlineW(dc, character, GGO_NATIVE, &metrics, 0, nullptr, &identity);
    if (size == GDI_ERROR)
        return {};
    std::vector<uint8_t> bytes(size);
    if (GetGlyphOutlineW(dc, character, GGO_NATIVE, &metrics, size, bytes.data(), &identity) != size)
        return {};
    return bytes;
}

}  // namespace

// Han, kana and Hangul are missing from the Latin families; the fallback face draws them full width.
TEST(Font, CharactersTheFamilyLacksComeFromTheFallbackFace)
{
    DcHandle dc(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
    for (const wchar_t* face : {L"Arial", L"Times New Roman"}) {
        for (const bool italic : {false, true}) {
            LOGFONTW description;
            wcsncpy(description.lfFaceName, face, 31);
            description.lfHeight = -60;
            description.lfItalic = italic ? 1 : 0;
            FontHandle font(CreateFontIndirectW(&description));
            ASSERT_NE(font, nullptr);
            SelectObject(dc.get(), font.get());
            GLYPHMETRICS missingMetrics;
            const std::vector<uint8_t> missing = outlineOf(dc.get(), 0x10FFFD, missingMetrics);
            for (const uint32_t character : {0x4E2Du, 0x6587u, 0x3042u, 0xD55Cu}) {
                SCOPED_TRACE(testing::Message() << std::hex << character << (italic ? " italic" : ""));
                GLYPHMETRICS metrics;
                const std::vector<uint8_t> outline = outlineOf(dc.get(), character, metrics);
                ASSERT_FALSE(outline.empty());
                EXPECT_NE(outline, missing);
                EXPECT_GE(readOutline(outline).points.size(), 2u);
                EXPECT_GT(metrics.gmCellIncX, 50);
            }
            SIZE extent{};
            ASSERT_TRUE(GetTextExtentPoint32W(dc.get(), L"\u4E2D\u6587", 2, &extent));
            EXPECT_GT(extent.cx, 100);
            SelectObject(dc.get(), static_cast<HFONT>(nullptr));
        }
    }
}
