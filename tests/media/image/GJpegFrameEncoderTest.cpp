#include "media/image/GJpegFrameEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/JpegDecode.h"

namespace {

// A bottom-up image of 32-bit B, G, R, X pixels with pitch bytes a row: the lower half red, the upper blue.
std::vector<uint8_t> halves(int32_t width, int32_t height, int32_t pitch)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * static_cast<size_t>(height), 0x55);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch) + 4 * static_cast<size_t>(x);
            const bool lower = y < height / 2;
            p[0] = lower ? 0 : 255;
            p[1] = 0;
            p[2] = lower ? 255 : 0;
            p[3] = 0x7F;
        }
    }
    return pixels;
}

// One encoder serves frames of several sizes (a resize), each read in its own layout: the first stream row
// is the last source row, blue over red, whatever the padding after each row.
TEST(GJpegFrameEncoder, OneEncoderServesFramesOfEverySizeTopRowFirst)
{
    GJpegFrameEncoder encoder;
    std::vector<uint8_t> out;
    struct Size {
        int32_t width;
        int32_t height;
        int32_t pitch;
    };
    for (const Size size : {Size{64, 48, 256}, Size{512, 384, 2048}, Size{30, 20, 128}, Size{64, 48, 256}}) {
        SCOPED_TRACE(size.width);
        const std::vector<uint8_t> pixels = halves(size.width, size.height, size.pitch);
        ASSERT_TRUE(encoder.encode(pixels.data(), size.width, size.height, size.pitch, 90, out));
        const jpegtest::Image image = jpegtest::decode(out.data(), out.size());
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, size.width);
        EXPECT_EQ(image.height, size.height);
        const uint8_t* top = image.at(size.width / 2, size.height / 4);
        const uint8_t* bottom = image.at(size.width / 2, 3 * size.height / 4);
        EXPECT_LT(top[0], 40);
        EXPECT_GT(top[2], 200);
        EXPECT_GT(bottom[0], 200);
        EXPECT_LT(bottom[2], 40);
    }
}

// A frame larger than the first output buffer grows it; sizes and pitches out of range are refused with
// nothing written, and the encoder still serves the next frame.
TEST(GJpegFrameEncoder, GrowsItsOutputAndRefusesBadFramesWithoutLosingTheNext)
{
    GJpegFrameEncoder encoder;
    std::vector<uint8_t> out;
    constexpr int32_t kSide = 512;
    std::vector<uint8_t> noise(static_cast<size_t>(kSide) * kSide * 4);
    std::mt19937 random(7);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    ASSERT_TRUE(encoder.encode(noise.data(), kSide, kSide, kSide * 4, 100, out));
    EXPECT_GT(out.size(), 64u * 1024u);
    EXPECT_TRUE(jpegtest::decode(out.data(), out.size()).ok);

    const std::vector<uint8_t> pixels = halves(8, 8, 32);
    EXPECT_FALSE(encoder.encode(pixels.data(), 8, 8, 31, 70, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(encoder.encode(pixels.data(), 0, 8, 32, 70, out));
    EXPECT_FALSE(encoder.encode(nullptr, 8, 8, 32, 70, out));
    EXPECT_FALSE(encoder.encode(pixels.data(), 70000, 1, 280000, 70, out));
    ASSERT_TRUE(encoder.encode(pixels.data(), 8, 8, 32, 70, out));
    EXPECT_TRUE(jpegtest::decode(out.data(), out.size()).ok);
}

}  // namespace
