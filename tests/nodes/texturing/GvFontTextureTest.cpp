#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "nodes/texturing/GvFontTexture.h"
#include "platform/win32/DeviceContext.h"

namespace {

HFONT makeFont(const wchar_t* face, int32_t height)
{
    LOGFONTW description;
    wcsncpy(description.lfFaceName, face, 31);
    description.lfHeight = height;
    description.lfQuality = 4;
    return CreateFontIndirectW(&description);
}

struct Atlas {
    GvNodeHandle held{new GvFontTexture};
    GvFontTexture& texture = static_cast<GvFontTexture&>(*held);
    GvFontTexture::AtlasImage image;

    Atlas(const wchar_t* face, int32_t height, int32_t first, int32_t last, bool invert = false)
    {
        texture.setRange(first, last);
        texture.setFont(makeFont(face, height), height);
        texture.setInvert(invert);
    }

    const uint8_t* pixel(int32_t x, int32_t y) const
    {
        return static_cast<const uint8_t*>(image.bits) + (int64_t(y) * image.header.biWidth + x) * 4;
    }
    bool insideACell(int32_t x, int32_t y) const
    {
        for (const RECT& r : texture.pixelRectangles()) {
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                return true;
        }
        return false;
    }
};

}  // namespace

TEST(GvFontTexture, PrintableCharactersOfA60UnitFontFitASmallSquareAtlas)
{
    Atlas atlas(L"Arial", 60, 32, 126);
    ASSERT_TRUE(atlas.texture.renderAtlas(2048, 2048, false, atlas.image));
    const int32_t side = atlas.image.header.biWidth;
    EXPECT_LE(side, 512);
    EXPECT_EQ(atlas.image.header.biHeight, -side);
    EXPECT_EQ(atlas.image.header.biBitCount, 32);
    const auto& rects = atlas.texture.atlasRectangles();
    const auto& pixels = atlas.texture.pixelRectangles();
    ASSERT_EQ(rects.size(), 95u);
    for (size_t i = 0; i < rects.size(); ++i) {
        // The cell shifted by half a texel towards smaller s and larger t.
        EXPECT_FLOAT_EQ(rects[i][0], (float(pixels[i].left) - 0.5f) / float(side)) << i;
        EXPECT_FLOAT_EQ(rects[i][1], (float(pixels[i].top) + 0.5f) / float(side)) << i;
        EXPECT_FLOAT_EQ(rects[i][2], (float(pixels[i].right) - 0.5f) / float(side)) << i;
        EXPECT_FLOAT_EQ(rects[i][3], (float(pixels[i].bottom) + 0.5f) / float(side)) << i;
        EXPECT_LE(pixels[i].right, side);
        EXPECT_LE(pixels[i].bottom, side);
    }
    // The glyphs are white with their coverage as alpha.
    int32_t opaque = 0;
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const uint8_t* p = atlas.pixel(x, y);
            ASSERT_EQ(p[0], 255);
            opaque += p[3] > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(opaque, 1000);

    Atlas small(L"Arial", 60, 32, 126);
    EXPECT_FALSE(small.texture.renderAtlas(255, 1024, false, small.image));
    Atlas none(L"Arial", 60, 32, 126);
    none.texture.setFont(nullptr, 0);
    EXPECT_FALSE(none.texture.renderAtlas(1024, 1024, false, none.image));
}

TEST(GvFontTexture, AGlyphWithANegativeLeftBearingIsShiftedIntoItsCell)
{
    HDC dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    HFONT font = makeFont(L"Times New Roman", 60);
    SelectObject(dc, font);
    wchar_t found = 0;
    ABC abc{};
    for (wchar_t c = 33; c < 127 && found == 0; ++c) {
        if (GetCharABCWidthsW(dc, c, c, &abc) && abc.abcA < 0)
            found = c;
    }
    SelectObject(dc, static_cast<HFONT>(nullptr));
    DeleteObject(font);
    DeleteDC(dc);
    if (found == 0)
        GTEST_SKIP() << "the font has no glyph with a negative left bearing";

    Atlas atlas(L"Times New Roman", 60, found, found);
    ASSERT_TRUE(atlas.texture.renderAtlas(1024, 1024, false, atlas.image));
    const RECT cell = atlas.texture.pixelRectangles()[0];
    int32_t leftmost = cell.right;
    for (int32_t y = cell.top; y < cell.bottom; ++y) {
        for (int32_t x = cell.left; x < cell.right; ++x) {
            if (atlas.pixel(x, y)[3] > 40)
                leftmost = std::min(leftmost, x);
        }
    }
    // The ink starts at the cell's left edge instead of being cut off by it.
    EXPECT_LE(leftmost - cell.left, 1);
}

TEST(GvFontTexture, InvertAndBlurKeepTheirPixelsInTheCells)
{
    Atlas inverted(L"Arial", 40, 'M', 'N', true);
    ASSERT_TRUE(inverted.texture.renderAtlas(1024, 1024, false, inverted.image));
    const RECT cell = inverted.texture.pixelRectangles()[0];
    int32_t holes = 0;
    int32_t white = 0;
    for (int32_t y = cell.top; y < cell.bottom; ++y) {
        for (int32_t x = cell.left; x < cell.right; ++x) {
            const uint8_t alpha = inverted.pixel(x, y)[3];
            holes += alpha < 40 ? 1 : 0;
            white += alpha > 240 ? 1 : 0;
        }
    }
    EXPECT_GT(holes, 20);
    EXPECT_GT(white, holes);

    Atlas blurred(L"Arial", 40, 32, 126);
    ASSERT_TRUE(blurred.texture.renderAtlas(1024, 1024, true, blurred.image));
    const int32_t side = blurred.image.header.biWidth;
    int32_t partial = 0;
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const uint8_t alpha = blurred.pixel(x, y)[3];
            if (!blurred.insideACell(x, y)) {
                ASSERT_EQ(alpha, 0) << x << "," << y;
            }
            partial += alpha > 0 && alpha < 255 ? 1 : 0;
        }
    }
    EXPECT_GT(partial, 100);
}

TEST(GvFontTexture, OnlyPlain32BitImagesAreConverted)
{
    BITMAPINFOHEADER header;
    header.biWidth = 4;
    header.biHeight = -2;
    header.biBitCount = 24;
    // A 24-bit image: 8 pixels of 3 bytes; a 4-byte stride would run past the end.
    std::vector<uint8_t> bits(4 * 2 * 3, 7);
    const std::vector<uint8_t> before = bits;
    GvFontTexture::alphaFromIntensity(header, bits.data());
    GvFontTexture::blurAlpha(header, {RECT{0, 0, 4, 2}}, bits.data());
    EXPECT_EQ(bits, before);

    header.biBitCount = 32;
    header.biCompression = 3;
    std::vector<uint8_t> masked(4 * 2 * 4, 7);
    GvFontTexture::alphaFromIntensity(header, masked.data());
    EXPECT_EQ(masked, std::vector<uint8_t>(4 * 2 * 4, 7));

    header.biCompression = BI_RGB;
    GvFontTexture::alphaFromIntensity(header, masked.data());
    EXPECT_EQ(masked[0], 255);
    EXPECT_EQ(masked[3], 7);
}

TEST(GvFontTexture, TheCharacterSetGivesCellsInAscendingOrder)
{
    GvNodeHandle held(new GvFontTexture);
    auto& texture = static_cast<GvFontTexture&>(*held);
    EXPECT_EQ(texture.minChar.getValue(), 33);
    EXPECT_EQ(texture.maxChar.getValue(), 127);
    EXPECT_EQ(*texture.addChar(L'A'), L'A');
    EXPECT_TRUE(texture.charSetChanged());
    texture.addChar(L'!');
    texture.addChar(L'A');
    EXPECT_EQ(texture.glyphListCount(), 2);
    texture.rebuildCharMaps();
    EXPECT_EQ(texture.glyphIndex(L'!'), 0);
    EXPECT_EQ(texture.glyphIndex(L'A'), 1);
    EXPECT_EQ(texture.glyphIndex(L'B'), -1);
    EXPECT_EQ(texture.glyphIndex(wchar_t(0x4E00)), -1);
    EXPECT_EQ(texture.firstCharacter(), 33);
    EXPECT_EQ(texture.lastCharacter(), 65);
}

TEST(GvFontTexture, CharactersBeyondTheSizeLimitFailTheBuild)
{
    Atlas atlas(L"Arial", 60, 32, 126);
    EXPECT_FALSE(atlas.texture.prepareAtlas(128));
    EXPECT_FALSE(atlas.texture.isReady());
    EXPECT_TRUE(atlas.texture.prepareAtlas(1024));
    EXPECT_EQ(atlas.texture.serial(), 1);
    atlas.texture.release();
    EXPECT_FALSE(atlas.texture.prepareAtlas(1024));
}
