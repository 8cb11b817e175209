// The size policy and the format fitting that follow a decode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"

namespace {

void makeImage(GImageBuffer& image, int32_t format, int32_t width, int32_t height)
{
    ASSERT_EQ(image.allocate(format, width, height), 0);
    for (int32_t i = 0; i < image.byteSize; ++i)
        image.pixels[i] = static_cast<uint8_t>(i);
}

TEST(ImageSizePolicy, ScaleToConstraints)
{
    struct Case {
        int32_t width, height, maxWidth, roundUpBelow;
        bool powerOfTwo, square;
        int32_t wantWidth, wantHeight;
    };
    const Case cases[] = {
        {300, 200, 2048, 0, true, false, 256, 256},
        {300, 200, 2048, 512, true, false, 512, 256},
        {512, 128, 2048, 0, false, true, 512, 512},
        // The round-up needs a maximum of at least the threshold.
        {150, 150, 150, 512, true, false, 128, 128},
        {3000, 20, 1024, 0, false, false, 1024, 20},
    };
    for (const Case& c : cases) {
        GImageBuffer image;
        makeImage(image, kPixelRGB, c.width, c.height);
        EXPECT_EQ(scaleToConstraints(image, 1, 1, c.maxWidth, c.maxWidth, c.powerOfTwo, c.square, true,
                                     c.roundUpBelow),
                  0);
        EXPECT_EQ(image.width, c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(image.height, c.wantHeight) << c.width << "x" << c.height;
    }

    GImageBuffer same;
    makeImage(same, kPixelRGB, 256, 64);
    const uint8_t* before = same.pixels;
    same.layoutFlags = 0;
    EXPECT_EQ(scaleToConstraints(same, 1, 1, 2048, 2048, true, false, true, 0), 0);
    EXPECT_EQ(same.pixels, before);
    EXPECT_EQ(same.layoutFlags & (GImageBuffer::kPowerOfTwo | GImageBuffer::kSquare), GImageBuffer::kPowerOfTwo);
    GImageBuffer empty;
    EXPECT_EQ(scaleToConstraints(empty, 1, 1, 64, 64, true, false, false, 0), -10);
}

TEST(ImageSizePolicy, DeviceTextureRoundingIgnoresTheMaximumWhenRoundingUp)
{
    int32_t width = 150;
    int32_t height = 64;
    EXPECT_TRUE(powerOfTwoTextureSize(1, 1, 150, 150, false, 512, width, height));
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 64);
    EXPECT_FALSE(powerOfTwoTextureSize(1, 1, 1024, 1024, false, 0, width, height));
    width = 300;
    height = 40;
    EXPECT_TRUE(powerOfTwoTextureSize(1, 128, 2048, 2048, true, 0, width, height));
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
}

TEST(ImageFormatFitting, FlagsDecideWhatStays)
{
    struct Case {
        int32_t format;
        uint32_t flags;
        bool withKey;
        int32_t want;
    };
    const Case cases[] = {
        {kPixelGray, kLoadKeepGrey, false, kPixelGray},
        {kPixelGray, kLoadKeepAlpha, true, kPixelRGBA},
        {kPixelGray, kLoadKeepPalette, false, kPixelPalette8},
        {kPixelGray, 0, false, kPixelRGB},
        {kPixelPalette8, kLoadKeepPalette, false, kPixelPalette8},
        {kPixelPalette8, kLoadKeepAlpha, false, kPixelRGB},
        {kPixelRGB, kLoadKeepPalette, false, kPixelPalette8},
        {kPixelRGB, kLoadKeepPalette | kLoadKeepRgb, false, kPixelRGB},
        {kPixelRGBA, 0, false, kPixelRGB},
        {kPixelRGBA, kLoadKeepAlpha, false, kPixelRGBA},
        {kPixelGrayAlpha, kLoadKeepGreyAlpha, false, kPixelGrayAlpha},
        {kPixelGrayAlpha, kLoadKeepAlpha, false, kPixelRGBA},
        {kPixelGrayAlpha, kLoadKeepRgb, false, kPixelRGB},
        {kPixelBGRA, 0, false, kPixelBGRA},
    };
    for (const Case& c : cases) {
        GImageBuffer image;
        makeImage(image, c.format, 2, 2);
        if (c.format == kPixelPalette8) {
            ASSERT_EQ(image.allocPalette(256), 0);
            for (int32_t i = 0; i < 4; ++i)
                image.pixels[i] = static_cast<uint8_t>(i);
        }
        image.hasColorKey = c.withKey;
        EXPECT_GE(fitLoadedFormat(image, c.flags), 0) << c.format << " " << c.flags;
        EXPECT_EQ(image.format, c.want) << c.format << " " << c.flags;
    }
}

TEST(ImageFormatFitting, FramesBecomeColourUnlessKept)
{
    GImageLoadOptions options;
    options.powerOfTwo = 0;
    options.powerOfTwoAlt = 1;
    GImageBuffer frame;
    makeImage(frame, kPixelGray, 3, 3);
    EXPECT_GE(applyLoadOptions(options, 0, true, frame), 0);
    EXPECT_EQ(frame.format, kPixelRGB);
    EXPECT_EQ(frame.width, 4);
    GImageBuffer kept;
    makeImage(kept, kPixelGray, 3, 3);
    EXPECT_GE(applyLoadOptions(options, kLoadKeepGrey, false, kept), 0);
    EXPECT_EQ(kept.format, kPixelGray);
    EXPECT_EQ(kept.width, 3);
}

TEST(ImageFormatFitting, TextureFitSizesFirstThenConvertsPalettes)
{
    GImageBuffer image;
    makeImage(image, kPixelPalette8, 3, 3);
    ASSERT_EQ(image.allocPalette(256), 0);
    image.hasColorKey = true;
    image.colorKeyIndex = 0;
    GImageFitRules rules;
    rules.maxWidth = rules.maxHeight = 64;
    rules.threshold = 0;
    EXPECT_EQ(image.fitForTexture(rules), 1);
    EXPECT_EQ(image.format, kPixelRGBA);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.pixels[3], 0);  // the key index stays transparent through the resize
}

TEST(ImageDispatch, UnknownTypesAndMissingFiles)
{
    GImageBuffer image;
    EXPECT_EQ(decodeImageFile(40, L"/nonexistent/a.xyz", image, 0), -8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decodeImageFile(kImageTypeBmp, L"/nonexistent/a.bmp", image, 0), -6);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(decodeImageFile(kImageTypeGif, L"/nonexistent/a.gif", image, 0), -6);
    EXPECT_EQ(decodeImageFile(kImageTypeTga, L"/nonexistent/a.tga", image, 0), -1);
    EXPECT_EQ(decodeImageFile(kImageTypeSgi, L"/nonexistent/a.rgb", image, 0), -6);
    for (int32_t type = kImageTypeIco; type <= kImageTypeAni; ++type)
        EXPECT_EQ(decodeImageFile(type, L"/nonexistent/a.ico", image, 0), -6);
    EXPECT_EQ(decodeImageFile(kImageTypeHtml, L"/nonexistent/a.html", image, 0), -5);
    EXPECT_EQ(decodeImageFile(kImageTypePng, L"/nonexistent/a.png", image, 0), -6);
    EXPECT_EQ(decodeImageFile(kImageTypeJpeg, L"/nonexistent/a.jpg", image, 0), -6);
    EXPECT_EQ(decodeImageFile(kImageTypeJp2, L"/nonexistent/a.jp2", image, 0), -6);
    EXPECT_EQ(loadImageFile(kImageTypePpm, L"/nonexistent/a.ppm", image, 0), -6);
}

}  // namespace
