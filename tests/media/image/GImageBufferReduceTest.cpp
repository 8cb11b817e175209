#include "media/image/GImageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An image of one format with every pixel set to the same bytes.
void fillImage(GImageBuffer& image, int32_t format, int32_t width, int32_t height, std::vector<uint8_t> pixel)
{
    ASSERT_EQ(image.allocate(format, width, height), 0);
    ASSERT_EQ(static_cast<size_t>(image.bytesPerPixel), pixel.size());
    for (int32_t i = 0; i < width * height; ++i)
        std::memcpy(image.pixels + static_cast<size_t>(i) * pixel.size(), pixel.data(), pixel.size());
}

const uint8_t* paletteEntry(const GImageBuffer& image, uint8_t index)
{
    return &image.palette[static_cast<size_t>(index) * 4];
}

TEST(GImageBufferReduce, UniformColoursOnPaletteLevelsKeepTheirEntry)
{
    struct Case {
        int32_t format;
        std::vector<uint8_t> pixel;
        uint8_t index;
        uint8_t red, green, blue;
        bool colorKey;
    };
    const Case cases[] = {
        {kPixelRGB, {146, 73, 170}, 0x8A, 146, 73, 170, false},
        {kPixelRGB, {255, 255, 255}, 0xFF, 255, 255, 255, false},
        {kPixelBGR, {170, 73, 146}, 0x8A, 146, 73, 170, false},
        {kPixelGray, {0}, 0x00, 0, 0, 0, false},
        {kPixelGray, {255}, 0xFF, 255, 255, 255, false},
        {kPixelRGBA, {36, 219, 85, 255}, 0x39, 36, 219, 85, true},
        {kPixelBGRA, {85, 219, 36, 255}, 0x39, 36, 219, 85, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        GImageBuffer image;
        fillImage(image, c.format, 5, 3, c.pixel);
        ASSERT_EQ(image.reduceColors(), 0);
        ASSERT_EQ(image.format, kPixelPalette8);
        ASSERT_EQ(image.paletteCount, 256);
        EXPECT_EQ(image.width, 5);
        EXPECT_EQ(image.height, 3);
        EXPECT_EQ(image.pitch, 5);
        for (int32_t i = 0; i < 15; ++i)
            EXPECT_EQ(image.pixels[i], c.index) << "pixel " << i;
        const uint8_t* entry = paletteEntry(image, c.index);
        EXPECT_EQ(entry[0], c.red);
        EXPECT_EQ(entry[1], c.green);
        EXPECT_EQ(entry[2], c.blue);
        EXPECT_EQ(image.hasColorKey, c.colorKey);
        EXPECT_FALSE(image.isGrey());
    }
}

TEST(GImageBufferReduce, FullyTransparentSourcesBecomeTheColourKey)
{
    const std::pair<int32_t, std::vector<uint8_t>> sources[] = {
        {kPixelRGBA, {200, 100, 50, 0}},
        {kPixelGrayAlpha, {180, 0}},
        {kPixelBGRA, {50, 100, 200, 0}},
    };
    for (const auto& [format, pixel] : sources) {
        SCOPED_TRACE(format);
        GImageBuffer image;
        fillImage(image, format, 4, 4, pixel);
        ASSERT_EQ(image.reduceColors(), 0);
        ASSERT_EQ(image.format, kPixelPalette8);
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_EQ(image.pixels[i], 0) << "pixel " << i;
        EXPECT_TRUE(image.hasColorKey);
        EXPECT_EQ(image.colorKeyIndex, 0);
        EXPECT_EQ(image.colorKey[0] | image.colorKey[1] | image.colorKey[2], 0);

        ASSERT_EQ(image.convertToRgba(), 0);
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_EQ(image.pixels[i * 4 + 3], 0) << "pixel " << i;
    }
}

// The level each index stands for in one channel, read back through the palette.
std::vector<int32_t> channelLevels(const GImageBuffer& image, int32_t channel)
{
    std::vector<int32_t> levels;
    for (int32_t i = 0; i < image.width * image.height; ++i)
        levels.push_back(paletteEntry(image, image.pixels[i])[channel]);
    return levels;
}

double average(const std::vector<int32_t>& values)
{
    double sum = 0;
    for (int32_t v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

TEST(GImageBufferReduce, MidGreyDithersBetweenNeighbouringLevelsInBothDirections)
{
    GImageBuffer image;
    fillImage(image, kPixelRGB, 16, 16, {128, 128, 128});
    ASSERT_EQ(image.reduceColors(), 0);
    EXPECT_FALSE(image.hasColorKey);

    struct Channel {
        int32_t index, lower, upper;
    };
    for (const Channel& c : {Channel{0, 109, 146}, Channel{1, 109, 146}, Channel{2, 85, 170}}) {
        SCOPED_TRACE(c.index);
        const std::vector<int32_t> levels = channelLevels(image, c.index);
        for (int32_t level : levels)
            ASSERT_TRUE(level == c.lower || level == c.upper) << level;
        EXPECT_NEAR(average(levels), 128.0, 2.0);
        bool changesAlongRows = false;
        bool changesDownColumns = false;
        for (int32_t y = 0; y + 1 < 16; ++y) {
            for (int32_t x = 0; x + 1 < 16; ++x) {
                changesAlongRows |= levels[y * 16 + x] != levels[y * 16 + x + 1];
                changesDownColumns |= levels[y * 16 + x] != levels[(y + 1) * 16 + x];
            }
        }
        EXPECT_TRUE(changesAlongRows);
        EXPECT_TRUE(changesDownColumns);
    }
}

// In a one-pixel column every step crosses a row, so the average holds only when the rightward share
// runs on into the next row as well as the downward one.
TEST(GImageBufferReduce, ErrorRunsOnFromTheEndOfOneRowIntoTheNext)
{
    GImageBuffer image;
    fillImage(image, kPixelRGB, 1, 63, {20, 20, 20});
    ASSERT_EQ(image.reduceColors(), 0);
    EXPECT_NEAR(average(channelLevels(image, 0)), 20.0, 2.0);
    EXPECT_NEAR(average(channelLevels(image, 2)), 20.0, 3.0);
}

TEST(GImageBufferReduce, ReducedColourImagesStayOpaque)
{
    GImageBuffer image;
    fillImage(image, kPixelRGB, 8, 8, {90, 160, 30});
    ASSERT_EQ(image.reduceColors(), 0);
    ASSERT_EQ(image.convertToRgba(), 0);
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(image.pixels[i * 4 + 3], 255) << "pixel " << i;
}

TEST(GImageBufferReduce, EightBitPaletteImagesAreLeftUntouched)
{
    GImageBuffer image;
    fillImage(image, kPixelPalette8, 3, 2, {1});
    ASSERT_EQ(image.allocPalette(2), 0);
    image.setPaletteEntry(1, 10, 20, 30);
    image.hasColorKey = true;
    image.colorKeyIndex = 1;
    const uint8_t* before = image.pixels;

    EXPECT_EQ(image.reduceColors(), 0);
    EXPECT_EQ(image.pixels, before);
    EXPECT_EQ(image.paletteCount, 2);
    EXPECT_EQ(paletteEntry(image, 1)[2], 30);
    EXPECT_EQ(image.colorKeyIndex, 1);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(image.pixels[i], 1);
}

// A key flag that outlived the palette it was set for (a keyed palette image converted to RGB) must not
// make an entry of the new palette transparent.
TEST(GImageBufferReduce, KeysOfAnEarlierPaletteDoNotCarryOver)
{
    GImageBuffer image;
    fillImage(image, kPixelRGB, 2, 2, {255, 255, 255});
    image.hasColorKey = true;
    image.colorKeyIndex = 0xFF;

    ASSERT_EQ(image.reduceColors(), 0);
    EXPECT_FALSE(image.hasColorKey);
    ASSERT_EQ(image.convertToRgba(), 0);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(image.pixels[i * 4 + 3], 255) << "pixel " << i;
}

TEST(GImageBufferReduce, FormatsWithoutAnRgbFormLeaveTheImageAsItWas)
{
    GImageBuffer image;
    fillImage(image, kPixelV8U8, 2, 2, {1, 2});
    EXPECT_LT(image.reduceColors(), 0);
    EXPECT_EQ(image.format, kPixelV8U8);
    EXPECT_EQ(image.pixels[1], 2);
    EXPECT_EQ(image.paletteCount, 0);
}

}  // namespace
