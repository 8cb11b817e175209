#include "media/GImageBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(GImageBuffer, AllocateDerivesPitchAndRefusesUnknownFormats)
{
    GImageBuffer image;
    EXPECT_EQ(image.allocate(kPixelBW, 9, 2), 0);
    EXPECT_EQ(image.pitch, 2);
    EXPECT_EQ(image.allocate(kPixelPalette4, 3, 2), 0);
    EXPECT_EQ(image.pitch, 2);
    EXPECT_EQ(image.allocate(kPixelRGB, 4, 4), 0);
    EXPECT_EQ(image.pitch, 12);
    EXPECT_EQ(image.layoutFlags & (GImageBuffer::kPowerOfTwo | GImageBuffer::kSquare),
              GImageBuffer::kPowerOfTwo | GImageBuffer::kSquare);
    EXPECT_EQ(image.allocate(201, 4, 4), -3);
    EXPECT_EQ(image.allocate(kPixelRGB, 0, 4), -3);
    EXPECT_EQ(image.allocate(116, INT32_MAX, 2), -2);
    EXPECT_EQ(image.allocate(kPixelRGBA, 65536, 65536), -2);
    EXPECT_EQ(image.format, kPixelRGB);
    EXPECT_EQ(image.pitch, 12);
}

TEST(GImageBuffer, PowerOfTwoRoundingRoundsUpBelowTheThreshold)
{
    struct Case {
        int32_t width, height, max, threshold;
        bool square;
        int32_t wantWidth, wantHeight;
    };
    const Case cases[] = {
        {70, 300, 1024, 128, false, 128, 256},   // up below the threshold, nearest above it
        {300, 200, 1024, 128, false, 256, 256},
        {64, 256, 1024, 128, true, 256, 256},
        {5000, 3, 1024, 128, false, 1024, 4},    // the maximum caps, small sides round up
        {100, 100, 64, 128, false, 64, 64},      // no rounding up past the maximum
    };
    for (const Case& c : cases) {
        int32_t w = c.width;
        int32_t h = c.height;
        powerOfTwoTextureSize(1, 1, c.max, c.max, c.square, c.threshold, w, h);
        EXPECT_EQ(w, c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.wantHeight) << c.width << "x" << c.height;
    }
}

TEST(GImageBuffer, FlipReversesRowsAndPaletteConvertsWithColorKey)
{
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelPalette8, 2, 3), 0);
    ASSERT_EQ(image.setPaletteSize(2), 0);
    EXPECT_EQ(image.setPaletteEntry(0, 255, 0, 0), 0);
    EXPECT_EQ(image.setPaletteEntry(1, 0, 0, 255), 0);
    EXPECT_EQ(image.setPaletteEntry(2, 1, 1, 1), -1);
    const uint8_t indices[] = {0, 0, 1, 1, 0, 1};
    std::memcpy(image.pixels, indices, sizeof indices);
    EXPECT_EQ(image.flipVertical(), 0);
    EXPECT_EQ(image.pixels[0], 0);
    EXPECT_EQ(image.pixels[1], 1);
    EXPECT_EQ(image.pixels[4], 0);
    EXPECT_EQ(image.pixels[5], 0);

    image.hasColorKey = true;
    image.keyIndex = 1;
    ASSERT_EQ(image.convertToRgba(), 0);
    EXPECT_EQ(image.format, kPixelRGBA);
    EXPECT_EQ(image.pitch, 8);
    const uint8_t first[] = {255, 0, 0, 255, 0, 0, 255, 0};
    EXPECT_EQ(std::memcmp(image.pixels, first, sizeof first), 0);
}

TEST(GImageBuffer, FitForTextureConvertsGreyAndResizes)
{
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelGray, 3, 5), 0);
    for (int32_t i = 0; i < 15; ++i)
        image.pixels[i] = static_cast<uint8_t>(i * 10);
    GImageFitRules rules;
    rules.acceptsLuminance = false;
    rules.maxWidth = rules.maxHeight = 4;
    EXPECT_EQ(image.fitForTexture(rules), 1);
    EXPECT_EQ(image.format, kPixelRGB);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.pixels[0], 0);
    EXPECT_EQ(image.fitForTexture(rules), 0);
}

TEST(GImageBuffer, BumpLayoutsBecomeFloatPairs)
{
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelV8U8, 1, 1), 0);
    image.pixels[0] = 127;
    image.pixels[1] = static_cast<uint8_t>(-127);
    ASSERT_EQ(image.convertTo(kPixelBumpFloat), 0);
    float values[2] = {};
    std::memcpy(values, image.pixels, sizeof values);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], -1.0f);
    EXPECT_EQ(image.convertTo(kPixelV16U16), -3);
}

}  // namespace
