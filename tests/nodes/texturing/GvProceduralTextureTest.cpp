// ProceduralTexture: the image formats and ramps, the sample positions of the lattice, distance and stripe
// modes, the size limits, generation on two threads, and the device texture on an off-screen render state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "media/image/GImageBuffer.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvProceduralTexture.h"
#include "traversal/GTexture.h"

namespace {

struct Procedural {
    GvNodeHandle held{new GvProceduralTexture};
    GvProceduralTexture& node = static_cast<GvProceduralTexture&>(*held);
    GImageBuffer image;

    int32_t generate() { return node.generate(image); }
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width * image.bytesPerPixel; ++x)
                out.push_back(image.pixels[static_cast<size_t>(y) * image.pitch + x]);
        return out;
    }
};

TEST(GvProceduralTexture, TheDefaultIsAVaryingGreyNoiseImageOf64By64)
{
    Procedural texture;
    ASSERT_GE(texture.generate(), 0);
    EXPECT_EQ(texture.image.format, kPixelGray);
    EXPECT_EQ(texture.image.width, 64);
    EXPECT_EQ(texture.image.height, 64);
    const std::vector<uint8_t> bytes = texture.bytes();
    const auto [low, high] = std::minmax_element(bytes.begin(), bytes.end());
    EXPECT_GT(*high - *low, 40);
    EXPECT_EQ(texture.node.textureFlags & GvTexture::kAlphaBlends, 0u);

    // The same node draws the same image again.
    Procedural again;
    ASSERT_GE(again.generate(), 0);
    EXPECT_EQ(again.bytes(), bytes);
}

TEST(GvProceduralTexture, FormatWordsAndRampsChooseTheImageFormat)
{
    struct Case {
        const wchar_t* format;
        const wchar_t* colours;
        const wchar_t* alphas;
        int32_t expected;
        bool alpha;
    };
    for (const Case& c : {Case{L"", L"[]", L"[]", kPixelGray, false}, Case{L"ALPHA", L"[]", L"[]", kPixelA8, false},
                          Case{L"ALPHA", L"[1 0 0]", L"[]", kPixelPalette8, false},
                          Case{L"", L"[0 0 1, 1 1 0]", L"[]", kPixelPalette8, false},
                          Case{L"", L"[]", L"[0 1]", kPixelRGBA, true},
                          Case{L"", L"[1 0 0]", L"[1 0]", kPixelRGBA, true}}) {
        Procedural texture;
        texture.node.format.setValue(c.format);
        texture.node.color.fromText(c.colours);
        texture.node.alpha.fromText(c.alphas);
        ASSERT_GE(texture.generate(), 0) << c.colours;
        EXPECT_EQ(texture.image.format, c.expected) << c.colours;
        EXPECT_EQ((texture.node.textureFlags & GvTexture::kAlphaBlends) != 0, c.alpha) << c.colours;
    }
}

TEST(GvProceduralTexture, ARampOfOneColourGivesAUniformPalette)
{
    Procedural texture;
    texture.node.color.fromText(L"[1 0.5 0]");
    ASSERT_GE(texture.generate(), 0);
    ASSERT_EQ(texture.image.paletteCount, 256);
    for (int32_t i = 0; i < 256; ++i) {
        const uint8_t* entry = &texture.image.palette[static_cast<size_t>(i) * 4];
        EXPECT_EQ(entry[0], 255) << i;
        EXPECT_NEAR(entry[1], 127, 1) << i;
        EXPECT_EQ(entry[2], 0) << i;
        EXPECT_EQ(entry[3], 255) << i;
    }

    // Black to white with alpha 0 to 1: every pixel's grey level is its alpha.
    Procedural ramp;
    ramp.node.color.fromText(L"[0 0 0, 1 1 1]");
    ramp.node.alpha.fromText(L"[0 1]");
    ramp.node.mode.setValue(L"X");
    ASSERT_GE(ramp.generate(), 0);
    ASSERT_EQ(ramp.image.format, kPixelRGBA);
    const std::vector<uint8_t> pixels = ramp.bytes();
    int32_t darkest = 255;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_NEAR(pixels[i], pixels[i + 3], 1) << i / 4;
        EXPECT_EQ(pixels[i], pixels[i + 2]) << i / 4;
        darkest = std::min<int32_t>(darkest, pixels[i]);
    }
    EXPECT_LT(darkest, 10);
}

TEST(GvProceduralTexture, RawSamplesLatticeCellZeroInsideTheUnitDomain)
{
    Procedural texture;
    texture.node.mode.setValue(L"RAW");
    ASSERT_GE(texture.generate(), 0);
    // With scale 1 1 1 every X and Y lies in (-1, 1) and Z is -0.5: all truncate to cell 0.
    const auto expected = static_cast<uint8_t>(
        static_cast<int32_t>((texture.node.latticeValue(0, 0, 0) + 1.0f) * 0.5f * 255.0f));
    for (const uint8_t value : texture.bytes())
        ASSERT_EQ(value, expected);

    // A wider domain reaches other cells.
    Procedural wide;
    wide.node.mode.setValue(L"RAW");
    wide.node.scale.setValue(16.0f, 16.0f, 1.0f);
    ASSERT_GE(wide.generate(), 0);
    const std::vector<uint8_t> bytes = wide.bytes();
    EXPECT_NE(*std::min_element(bytes.begin(), bytes.end()), *std::max_element(bytes.begin(), bytes.end()));
}

// Rings of the distance mode along y equal those along x at 1/sqrt(2) of the distance: a column with the
// x extent 0 matches a row whose extent is sqrt(2) times larger. Both have a side of one pixel, whose
// divisor is 1.
TEST(GvProceduralTexture, DistanceRingsAreEllipsesWithTheYSemiAxisShorterBySqrt2)
{
    Procedural column;
    column.node.mode.setValue(L"DISTANCE");
    column.node.pixelWidth.setValue(1);
    column.node.scale.setValue(0.0f, 3.0f, 1.0f);
    Procedural row;
    row.node.mode.setValue(L"DISTANCE");
    row.node.pixelHeight.setValue(1);
    row.node.scale.setValue(3.0f * std::sqrt(2.0f), 0.0f, 1.0f);
    ASSERT_GE(column.generate(), 0);
    ASSERT_GE(row.generate(), 0);
    const std::vector<uint8_t> down = column.bytes();
    const std::vector<uint8_t> across = row.bytes();
    ASSERT_EQ(down.size(), 64u);
    ASSERT_EQ(across.size(), 64u);
    int32_t wraps = 0;
    for (size_t i = 0; i < down.size(); ++i) {
        // Values near a ring's edge may land on either side of it.
        const int32_t difference = std::abs(int32_t{down[i]} - int32_t{across[i]});
        EXPECT_TRUE(difference <= 2 || difference >= 253) << i;
        wraps += i > 0 && down[i] > down[i - 1] + 128 ? 1 : 0;
    }
    EXPECT_GT(wraps, 0);
}

TEST(GvProceduralTexture, ASideOfOnePixelAndAGainAboveOneGiveDefinedBytes)
{
    // X of a one-pixel row is -0.5 x its extent: the stripe starts at 0.
    Procedural stripe;
    stripe.node.mode.setValue(L"X");
    stripe.node.pixelWidth.setValue(1);
    stripe.node.pixelHeight.setValue(2);
    ASSERT_GE(stripe.generate(), 0);
    EXPECT_EQ(stripe.bytes(), (std::vector<uint8_t>{0, 0}));

    // Gain 2 wraps: the stripe values 0.75 and 0.25 of two rows at extent 0.5 give 382 and 127.
    Procedural wrapped;
    wrapped.node.mode.setValue(L"Y");
    wrapped.node.pixelWidth.setValue(1);
    wrapped.node.pixelHeight.setValue(2);
    wrapped.node.scale.setValue(1.0f, 0.5f, 1.0f);
    wrapped.node.generatorParameters.fromText(L"[2]");
    ASSERT_GE(wrapped.generate(), 0);
    EXPECT_EQ(wrapped.bytes(), (std::vector<uint8_t>{382 & 0xFF, 127}));
}

TEST(GvProceduralTexture, ImagesAndLatticesPastTheirLimitsFail)
{
    Procedural deep;
    deep.node.pixelWidth.setValue(4096);
    deep.node.pixelHeight.setValue(4096);
    deep.node.pixelDepth.setValue(2);
    EXPECT_LT(deep.generate(), 0);
    EXPECT_EQ(deep.image.pixels, nullptr);

    // The stripe modes need no lattice.
    deep.node.mode.setValue(L"TILE");
    deep.node.pixelWidth.setValue(16);
    deep.node.pixelHeight.setValue(16);
    deep.node.pixelDepth.setValue(100000000);
    EXPECT_GE(deep.generate(), 0);

    Procedural wide;
    wide.node.pixelWidth.setValue(-3);
    EXPECT_LT(wide.generate(), 0);
    wide.image.allocationCap = 1024;
    wide.node.pixelWidth.setValue(64);
    EXPECT_LT(wide.generate(), 0);
}

// Each node owns its lattice: two sizes generated at once give the images each gives alone.
TEST(GvProceduralTexture, TwoSizesGenerateAtOnceOnTwoThreads)
{
    Procedural small;
    Procedural large;
    small.node.pixelWidth.setValue(32);
    large.node.pixelWidth.setValue(128);
    large.node.mode.setValue(L"TURBULENCE");
    large.node.generatorParameters.fromText(L"[1 3]");
    ASSERT_GE(small.generate(), 0);
    ASSERT_GE(large.generate(), 0);
    const std::vector<uint8_t> smallAlone = small.bytes();
    const std::vector<uint8_t> largeAlone = large.bytes();

    Procedural smallAgain;
    Procedural largeAgain;
    smallAgain.node.pixelWidth.setValue(32);
    largeAgain.node.pixelWidth.setValue(128);
    largeAgain.node.mode.setValue(L"TURBULENCE");
    largeAgain.node.generatorParameters.fromText(L"[1 3]");
    for (int32_t round = 0; round < 4; ++round) {
        std::thread first([&] { smallAgain.generate(); });
        std::thread second([&] { largeAgain.generate(); });
        first.join();
        second.join();
        EXPECT_EQ(smallAgain.bytes(), smallAlone);
        EXPECT_EQ(largeAgain.bytes(), largeAlone);
    }
}

class ProceduralTextureOnDevice : public GlTextureFixture {};

TEST_F(ProceduralTextureOnDevice, TheFirstApplyGeneratesAndAFieldChangeGeneratesAgain)
{
    ASSERT_NE(state, nullptr);
    auto& node = make<GvProceduralTexture>();
    node.alpha.fromText(L"[0.5]");
    const int32_t flags = node.apply(*traversal);
    EXPECT_EQ(flags & 0x23, 0x23);
    ASSERT_NE(node.handle.texture(), nullptr);
    EXPECT_EQ(node.handle.texture()->usedWidth, 64);
    EXPECT_TRUE(node.isApplied());
    EXPECT_EQ(node.apply(*traversal) & 0x20, 0);

    node.pixelWidth.setValue(32);
    EXPECT_FALSE(node.isApplied());
    EXPECT_EQ(node.load(*traversal), 1);
    EXPECT_EQ(node.handle.texture()->usedWidth, 32);

    // A refused image leaves the shape untextured.
    node.pixelWidth.setValue(1 << 20);
    node.pixelHeight.setValue(1 << 20);
    node.load(*traversal);
    EXPECT_EQ(node.apply(*traversal) & 0x01, 0);
    EXPECT_TRUE(reporter.records().empty());
}

}  // namespace
