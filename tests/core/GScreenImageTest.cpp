#include "core/GScreenImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/image/CDX9ImageReader.h"

namespace {

// A 4 x 2 image whose top row is (0, 40, 80, 120) in every channel and bottom row 200 throughout.
GScreenImage steps()
{
    GScreenImage image;
    image.width = 4;
    image.height = 2;
    image.pixels.assign(4 * 2 * 4, 200);
    for (int32_t x = 0; x < 4; ++x) {
        for (int32_t c = 0; c < 4; ++c)
            image.pixels[static_cast<size_t>(4 + x) * 4 + c] = static_cast<uint8_t>(40 * x);
    }
    return image;
}

TEST(GScreenImage, ScalingAveragesTheCoveredPixelsAndRefusesRectanglesOutside)
{
    const GScreenImage image = steps();
    GThumbnailGeometry half;
    half.width = 2;
    half.height = 1;
    half.right = 4;
    half.bottom = 2;
    const GScreenImage small = image.scaled(half);
    ASSERT_EQ(small.width, 2);
    ASSERT_EQ(small.height, 1);
    EXPECT_EQ(small.pixels[0], 110);  // (0 + 40 + 200 + 200) / 4
    EXPECT_EQ(small.pixels[4], 150);  // (80 + 120 + 200 + 200) / 4

    // The top row alone, each pixel doubled.
    GThumbnailGeometry top = half;
    top.width = 8;
    top.bottom = 1;
    const GScreenImage wide = image.scaled(top);
    ASSERT_EQ(wide.width, 8);
    EXPECT_EQ(wide.pixels[2 * 4], 40);
    EXPECT_EQ(wide.pixels[7 * 4], 120);

    GThumbnailGeometry outside = half;
    outside.bottom = 3;
    EXPECT_TRUE(image.scaled(outside).empty());
    GThumbnailGeometry none = half;
    none.width = 0;
    EXPECT_TRUE(image.scaled(none).empty());
}

TEST(GScreenImage, FileImagesStartWithTheirSignatures)
{
    const GScreenImage image = steps();
    const std::vector<uint8_t> bmp = image.bmpFile();
    ASSERT_EQ(bmp.size(), 54u + 32u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[18], 4);  // width
    EXPECT_EQ(bmp[22], 2);  // height
    const std::vector<uint8_t> jpeg = image.jpegFile(70);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_TRUE(GScreenImage().jpegFile(70).empty());
}

}  // namespace
