#include "media/image/GImageBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// An image of the given format and size whose bytes are the given values, row by row in memory order.
void fill(GImageBuffer& image, int32_t format, int32_t width, int32_t height, const std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(image.allocate(format, width, height), 0);
    ASSERT_EQ(static_cast<size_t>(image.byteSize), bytes.size());
    std::memcpy(image.pixels, bytes.data(), bytes.size());
}

std::vector<uint8_t> pixelsOf(const GImageBuffer& image)
{
    return std::vector<uint8_t>(image.pixels, image.pixels + image.byteSize);
}

TEST(GImageBuffer, AllocateDerivesLayoutAndRefusesWhatCannotBeAllocated)
{
    GImageBuffer image;
    EXPECT_EQ(image.loadFlags, 0xFFFFFFFFu);
    EXPECT_EQ(image.sourceWidth, -1);
    EXPECT_EQ(image.backgroundIndex, -1);

    EXPECT_EQ(image.allocate(kPixelBW, 9, 2), 0);
    EXPECT_EQ(image.pitch, 2);
    EXPECT_EQ(image.bytesPerPixel, 0);
    EXPECT_EQ(image.layoutFlags, 0);
    EXPECT_EQ(image.allocate(kPixelPalette4, 3, 2), 0);
    EXPECT_EQ(image.pitch, 2);
    EXPECT_EQ(image.byteSize, 4);

    ASSERT_EQ(image.allocate(kPixelRGBA, 4, 2), 0);
    EXPECT_EQ(image.pitch, 16);
    EXPECT_EQ(image.byteSize, 32);
    EXPECT_EQ(image.layoutFlags & (GImageBuffer::kPowerOfTwo | GImageBuffer::kSquare), GImageBuffer::kPowerOfTwo);
    ASSERT_EQ(image.allocate(kPixelRGBA, 3, 3), 0);
    EXPECT_EQ(image.layoutFlags & (GImageBuffer::kPowerOfTwo | GImageBuffer::kSquare), GImageBuffer::kSquare);
    EXPECT_EQ((image.layoutFlags & GImageBuffer::kAligned4) != 0, reinterpret_cast<uintptr_t>(image.pixels) % 4 == 0);

    for (int32_t format : {201, 0, 29, 41, int32_t(kPixelDXT1)}) {
        GImageBuffer refused;
        EXPECT_EQ(refused.allocate(format, 4, 4), -3) << format;
        EXPECT_EQ(refused.bytesPerPixel, 0) << format;
        EXPECT_EQ(refused.pixels, nullptr) << format;
        GImageBuffer target;
        ASSERT_EQ(target.allocate(kPixelRGB, 2, 2), 0);
        EXPECT_EQ(refused.scaleNearest(target), -3) << format;
    }
}

TEST(GImageBuffer, AllocateRefusesByteCountsPastTheFieldsOrTheCap)
{
    struct Case {
        int32_t format, width, height;
        uint64_t cap;
    };
    const Case cases[] = {
        {kPixelRGBA, 70000, 70000, GImageBuffer::kDefaultAllocationCap},  // 19.6e9 bytes: wraps in 32 bits
        {116, INT32_MAX, 2, UINT64_MAX},                                   // pitch alone passes 32 bits
        {kPixelBW, INT32_MAX, INT32_MAX, UINT64_MAX},                      // a packed row still multiplies out
        {kPixelRGBA, 65536, 65536, UINT64_MAX},                            // exactly 2^34
        {kPixelRGBA, 65537, 65536, UINT64_MAX},                            // 2^34 + 2^18: 32 bits keep 2^18
        {kPixelRGBA, 1024, 1024, 1024 * 1024},                             // under 32 bits, over the cap
    };
    for (const Case& c : cases) {
        GImageBuffer image;
        ASSERT_EQ(image.allocate(kPixelRGB, 2, 2), 0);
        uint8_t* before = image.pixels;
        image.allocationCap = c.cap;
        EXPECT_EQ(image.allocate(c.format, c.width, c.height), -2) << c.width << "x" << c.height;
        // Nothing allocated and the old image described as it was.
        EXPECT_EQ(image.pixels, before);
        EXPECT_EQ(image.format, kPixelRGB);
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.byteSize, 12);
    }
    GImageBuffer image;
    image.allocationCap = 1024 * 1024 * 4;
    EXPECT_EQ(image.allocate(kPixelRGBA, 1024, 1024), 0);
}

TEST(GImageBuffer, GreyRulesOfAllocateSetFormatAndIsGrey)
{
    struct Case {
        int32_t format;
        bool allocateGrey, setFormatGrey, setFormatAccepts;
    };
    const Case cases[] = {
        {2, true, true, true},    {13, true, true, true},   {28, true, false, true}, {50, true, false, true},
        {51, true, false, true},  {52, true, false, true},  {17, true, false, false}, {73, false, false, false},
        {kPixelRGB, false, false, true},
    };
    for (const Case& c : cases) {
        GImageBuffer allocated;
        ASSERT_EQ(allocated.allocate(c.format, 2, 2), 0);
        EXPECT_EQ(allocated.greyFlag, c.allocateGrey) << c.format;

        uint8_t memory[64] = {};
        GImageBuffer wrapped;
        EXPECT_EQ(wrapped.wrapMemory(memory, c.format, 2, 2), c.setFormatAccepts ? 0 : -3) << c.format;
        EXPECT_EQ(wrapped.greyFlag, c.setFormatGrey) << c.format;
        EXPECT_TRUE(wrapped.externalPixels);
    }
    GImageBuffer empty;
    EXPECT_EQ(empty.setFormat(kPixelRGB, 1, 1), -2);

    GImageBuffer palette;
    ASSERT_EQ(palette.allocate(kPixelPalette8, 2, 1), 0);
    EXPECT_FALSE(palette.isGrey());  // no palette
    ASSERT_EQ(palette.allocPalette(3), 0);
    for (int32_t i = 0; i < 3; ++i)
        palette.setPaletteEntry(i, uint8_t(i * 9), uint8_t(i * 9), uint8_t(i * 9));
    EXPECT_TRUE(palette.isGrey());
    EXPECT_TRUE(palette.greyFlag);
    palette.setPaletteEntry(1, 255, 0, 0);
    EXPECT_TRUE(palette.isGrey());  // remembered, the palette is not looked at again

    GImageBuffer colour;
    ASSERT_EQ(colour.allocate(kPixelPalette8, 1, 1), 0);
    ASSERT_EQ(colour.allocPalette(2), 0);
    colour.setPaletteEntry(1, 1, 2, 3);
    EXPECT_FALSE(colour.isGrey());
    EXPECT_FALSE(colour.greyFlag);
}

// An alpha channel makes an image translucent only where a pixel's alpha lies below opaque; formats whose alpha
// is not a whole byte are taken as translucent unseen.
TEST(GImageBuffer, TranslucencyIsReadFromThePixelsNotTheFormat)
{
    struct Case {
        int32_t format;
        int32_t alphaByte;  // -1: no alpha byte to lower
        bool opaqueAnswer;  // what opaque bytes answer
    };
    const Case cases[] = {
        {kPixelRGBA, 3, false},     {kPixelBGRA, 3, false}, {kPixelA8R8G8B8, 3, false}, {kPixelA8B8G8R8, 3, false},
        {kPixelGrayAlpha, 1, false}, {kPixelA8L8, 1, false}, {kPixelA8, 0, false},         {kPixelRGB, -1, false},
        {kPixelA4R4G4B4, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        GImageBuffer image;
        ASSERT_EQ(image.allocate(c.format, 3, 2), 0);
        std::memset(image.pixels, 255, static_cast<size_t>(image.byteSize));
        EXPECT_EQ(image.hasTranslucentPixel(), c.opaqueAnswer);
        if (c.alphaByte < 0)
            continue;
        // The last pixel of the last row only.
        image.pixels[image.pitch + 2 * image.bytesPerPixel + c.alphaByte] = 254;
        EXPECT_TRUE(image.hasTranslucentPixel());
    }

    GImageBuffer keyed;
    ASSERT_EQ(keyed.allocate(kPixelRGB, 1, 1), 0);
    keyed.hasColorKey = true;
    EXPECT_TRUE(keyed.hasTranslucentPixel());

    GImageBuffer palette;
    ASSERT_EQ(palette.allocate(kPixelPalette8, 1, 1), 0);
    ASSERT_EQ(palette.allocPalette(2), 0);
    palette.setPaletteEntry(0, 0, 0, 0);
    palette.setPaletteEntry(1, 1, 2, 3);
    EXPECT_FALSE(palette.hasTranslucentPixel());
    palette.palette[7] = 128;
    EXPECT_TRUE(palette.hasTranslucentPixel());
}

TEST(GImageBuffer, SetFormatNeverDescribesMorePixelsThanThereAre)
{
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelPalette8, 4, 4), 0);
    EXPECT_EQ(image.setFormat(kPixelRGBA, 4, 4), -2);
    EXPECT_EQ(image.format, kPixelPalette8);
    EXPECT_EQ(image.setFormat(kPixelGrayAlpha, 2, 4), 0);
    EXPECT_EQ(image.pitch, 4);
    EXPECT_EQ(image.setFormat(kPixelRGBF, 1, 1), -3);

    uint8_t memory[12] = {};
    EXPECT_EQ(image.wrapMemory(memory, kPixelRGB, 2, 2), 0);
    EXPECT_EQ(image.setFormat(kPixelRGB, 2, 3), -2);
}

TEST(GImageBuffer, TakePixelsMovesOwnershipAndDescription)
{
    GImageBuffer indices;
    fill(indices, kPixelPalette8, 3, 1, {7, 8, 9});
    GImageBuffer image;
    fill(image, kPixelRGB, 1, 1, {1, 2, 3});
    image.takePixels(indices);
    EXPECT_EQ(indices.pixels, nullptr);
    EXPECT_EQ(image.format, kPixelPalette8);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{7, 8, 9}));
    // The taken memory is the buffer's own now: it may describe it again, up to its size.
    EXPECT_EQ(image.setFormat(kPixelRGB, 1, 1), 0);
    EXPECT_EQ(image.setFormat(kPixelRGB, 2, 1), -2);
}

TEST(GImageBuffer, OperationsRefuseADescriptionLargerThanThePixels)
{
    // A reader that sets the public size by hand after allocating must not make any operation overrun.
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelRGB, 2, 2), 0);
    image.height = 3;
    GImageBuffer target;
    ASSERT_EQ(target.allocate(kPixelRGB, 4, 4), 0);
    EXPECT_EQ(image.flipVertical(), -10);
    EXPECT_EQ(image.scaleNearest(target), -10);
    EXPECT_EQ(image.scaleFiltered(target), -10);
    EXPECT_EQ(image.convertToRgba(), -10);
    EXPECT_EQ(image.convertToDeviceFormat(), -10);
    EXPECT_EQ(image.convertToBump(kPixelV8U8), -10);
    const int32_t order[] = {2, 1, 0};
    EXPECT_EQ(image.permuteChannels(order), -10);
    image.height = 2;
    image.format = kPixelRGBA;  // four bytes a pixel claimed on three-byte rows
    EXPECT_EQ(image.convertToRgb(), -10);
    EXPECT_EQ(image.convertTo(kPixelBGRA), -10);

    GImageBuffer small;
    ASSERT_EQ(small.allocate(kPixelRGB, 2, 2), 0);
    target.width = 5;
    EXPECT_EQ(small.scaleNearest(target), -10);
    EXPECT_EQ(small.flipVertical(&target), -10);
}

TEST(GImageBuffer, DestructionReleasesTheDeviceObjects)
{
    struct Counted : IUnknown {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        uint32_t AddRef() override { return ++count; }
        uint32_t Release() override { return --count; }
        uint32_t count = 1;
    };
    Counted surface;
    Counted texture;
    {
        GImageBuffer image;
        image.deviceSurface.assign(&surface);
        image.deviceTexture.assign(&texture);
        image.deviceTexture.assign(&texture);
        EXPECT_EQ(surface.count, 2u);
        EXPECT_EQ(texture.count, 2u);
    }
    EXPECT_EQ(surface.count, 1u);
    EXPECT_EQ(texture.count, 1u);
}

TEST(GImageBuffer, PalettesAndClear)
{
    GImageBuffer image;
    EXPECT_EQ(image.setPaletteEntry(0, 1, 2, 3), -1);
    EXPECT_EQ(image.paletteFromFloat(), -9);
    ASSERT_EQ(image.allocPalette(2), 0);
    EXPECT_EQ(image.setPaletteEntry(2, 1, 1, 1), -1);
    EXPECT_EQ(image.setPaletteEntry(-1, 1, 1, 1), -1);

    // The float palette has 256 entries: a smaller byte palette must not stay under that count.
    ASSERT_EQ(image.allocFloatPalette(), 0);
    EXPECT_EQ(image.paletteCount, 256);
    image.floatPalette[0] = 1.0f;
    image.floatPalette[1] = 0.5f;
    image.floatPalette[2] = 2.0f;
    image.floatPalette[3] = -1.0f;
    image.floatPalette[255 * 4] = 0.999f;
    ASSERT_EQ(image.paletteFromFloat(), 0);
    EXPECT_EQ(image.palette[0], 255);
    EXPECT_EQ(image.palette[1], 127);
    EXPECT_EQ(image.palette[2], 255);
    EXPECT_EQ(image.palette[3], 0);
    EXPECT_EQ(image.palette[255 * 4], 254);

    ASSERT_EQ(image.allocate(kPixelRGB, 2, 2), 0);
    image.hasColorKey = true;
    image.colorKeyIndex = 4;
    image.clear();
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.paletteCount, 0);
    EXPECT_FALSE(image.hasColorKey);
    EXPECT_EQ(image.colorKeyIndex, 0);
    EXPECT_EQ(image.backgroundIndex, -1);
    EXPECT_EQ(image.loadFlags, 0u);
    EXPECT_EQ(image.byteSize, 0);
}

TEST(GImageBuffer, FlipReversesRowsInPlaceOrIntoAnotherBuffer)
{
    for (int32_t format : {kPixelRGBA, kPixelRGB}) {
        GImageBuffer image;
        const int32_t bytes = bytesPerPixelOfFormat(format);
        std::vector<uint8_t> values(static_cast<size_t>(bytes) * 3);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = uint8_t(i);
        fill(image, format, 1, 3, values);
        GImageBuffer copy;
        ASSERT_EQ(copy.allocate(format, 1, 3), 0);
        EXPECT_EQ(image.flipVertical(&copy), 0);
        EXPECT_EQ(image.flipVertical(), 0);
        for (const GImageBuffer* flipped : {&image, &copy}) {
            EXPECT_EQ(flipped->pixels[0], 2 * bytes) << format;
            EXPECT_EQ(flipped->pixels[bytes], bytes) << format;
            EXPECT_EQ(flipped->pixels[2 * bytes + 1], 1) << format;
        }
    }
    GImageBuffer empty;
    EXPECT_EQ(empty.flipVertical(), -3);
}

TEST(GImageBuffer, NearestScalingSamplesRowsAndColumns)
{
    GImageBuffer image;
    fill(image, kPixelRGB, 2, 1, {1, 2, 3, 4, 5, 6});
    GImageBuffer wide;
    ASSERT_EQ(wide.allocate(kPixelRGB, 4, 1), 0);
    ASSERT_EQ(image.scaleNearest(wide), 0);
    EXPECT_EQ(pixelsOf(wide), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}));

    // Eight-byte pixels copy whole; rows repeat when enlarging, skip when shrinking.
    GImageBuffer tall;
    std::vector<uint8_t> rows(24);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i / 8);
    fill(tall, kPixelBumpFloat, 1, 3, rows);
    GImageBuffer scaled;
    ASSERT_EQ(scaled.allocate(kPixelBumpFloat, 2, 2), 0);
    ASSERT_EQ(tall.scaleNearest(scaled), 0);
    const std::vector<uint8_t> got = pixelsOf(scaled);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[15], 0);
    EXPECT_EQ(got[16], 1);
    EXPECT_EQ(got[31], 1);

    GImageBuffer other;
    ASSERT_EQ(other.allocate(kPixelRGBA, 2, 2), 0);
    EXPECT_EQ(image.scaleNearest(other), -3);
}

TEST(GImageBuffer, FilteredScalingAveragesBoxesAndInterpolatesEnlargements)
{
    GImageBuffer image;
    fill(image, kPixelGrayAlpha, 2, 2, {0, 10, 100, 20, 200, 30, 50, 41});
    image.greyFlag = false;
    GImageBuffer one;
    ASSERT_EQ(one.allocate(kPixelGrayAlpha, 1, 1), 0);
    one.greyFlag = false;
    ASSERT_EQ(image.scaleFiltered(one), 0);
    EXPECT_EQ(one.pixels[0], 87);  // (0 + 100 + 200 + 50) / 4, truncated
    EXPECT_EQ(one.pixels[1], 25);  // (10 + 20 + 30 + 41) / 4

    // Flagged grey with two bytes a pixel: the pixel is one 16-bit value, so the low byte carries.
    image.greyFlag = true;
    ASSERT_EQ(image.scaleFiltered(one), 0);
    uint16_t value = 0;
    std::memcpy(&value, one.pixels, 2);
    EXPECT_EQ(value, (uint32_t(10 << 8 | 0) + (20 << 8 | 100) + (30 << 8 | 200) + (41 << 8 | 50)) / 4);

    GImageBuffer line;
    fill(line, kPixelGray, 2, 1, {0, 100});
    GImageBuffer enlarged;
    ASSERT_EQ(enlarged.allocate(kPixelGray, 4, 2), 0);
    ASSERT_EQ(line.scaleFiltered(enlarged), 0);
    EXPECT_EQ(pixelsOf(enlarged), (std::vector<uint8_t>{0, 50, 100, 100, 0, 50, 100, 100}));
}

TEST(GImageBuffer, ScaleToResamplesAndFitRulesConvert)
{
    GImageBuffer image;
    fill(image, kPixelPalette8, 2, 1, {0, 1});
    EXPECT_EQ(image.scaleTo(2, 1, true), 1);
    EXPECT_EQ(image.scaleTo(3, 1, true), 1);  // palette indices are sampled, never averaged
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.pitch, 3);
    GImageBuffer packed;
    ASSERT_EQ(packed.allocate(kPixelBW, 8, 1), 0);
    EXPECT_EQ(packed.scaleTo(16, 1, false), -3);

    GImageBuffer grey;
    ASSERT_EQ(grey.allocate(kPixelGray, 3, 5), 0);
    for (int32_t i = 0; i < 15; ++i)
        grey.pixels[i] = static_cast<uint8_t>(i * 10);
    GImageFitRules rules;
    rules.acceptsLuminance = false;
    rules.maxWidth = rules.maxHeight = 4;
    EXPECT_EQ(grey.fitForTexture(rules), 1);
    EXPECT_EQ(grey.format, kPixelRGB);
    EXPECT_EQ(grey.width, 4);
    EXPECT_EQ(grey.height, 4);
    EXPECT_EQ(grey.fitForTexture(rules), 0);
}

TEST(GImageBuffer, ConversionsToRgbAndRgba)
{
    struct Case {
        int32_t format;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> rgb, rgba;
    };
    const Case cases[] = {
        {kPixelRGBA, {1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3, 4}},
        {kPixelGrayAlpha, {7, 9}, {7, 7, 7}, {7, 7, 7, 9}},
        {kPixelBGR, {1, 2, 3}, {3, 2, 1}, {}},
        {kPixelBGRA, {1, 2, 3, 4}, {3, 2, 1}, {3, 2, 1, 4}},
        {kPixelBGRX, {1, 2, 3, 4}, {3, 2, 1}, {3, 2, 1, 255}},
        {kPixelX8R8G8B8, {1, 2, 3, 4}, {}, {3, 2, 1, 255}},
        {kPixelRGB, {1, 2, 3}, {1, 2, 3}, {1, 2, 3, 255}},
        {kPixelGray, {5}, {5, 5, 5}, {5, 5, 5, 255}},
        {kPixelL8, {6}, {6, 6, 6}, {6, 6, 6, 255}},
        {kPixelA8L8, {7, 8}, {}, {7, 7, 7, 8}},
        {kPixelA8, {9}, {}, {255, 255, 255, 9}},
        {kPixelR5G6B5, {1, 2}, {}, {}},
    };
    for (const Case& c : cases) {
        for (bool toRgba : {false, true}) {
            GImageBuffer image;
            fill(image, c.format, 1, 1, c.pixel);
            const std::vector<uint8_t>& want = toRgba ? c.rgba : c.rgb;
            const int32_t result = toRgba ? image.convertToRgba() : image.convertToRgb();
            if (want.empty()) {
                EXPECT_EQ(result, -8) << c.format << " " << toRgba;
                EXPECT_EQ(image.format, c.format);
                EXPECT_EQ(pixelsOf(image), c.pixel);
                continue;
            }
            ASSERT_EQ(result, 0) << c.format << " " << toRgba;
            EXPECT_EQ(image.format, toRgba ? kPixelRGBA : kPixelRGB);
            EXPECT_EQ(pixelsOf(image), want) << c.format << " " << toRgba;
        }
    }
}

TEST(GImageBuffer, PaletteConversionsHonourTheColorKey)
{
    auto paletteImage = [](GImageBuffer& image, bool keyed) {
        fill(image, kPixelPalette8, 5, 1, {0, 3, 1, 3, 9});
        ASSERT_EQ(image.allocPalette(4), 0);
        for (int32_t i = 0; i < 4; ++i)
            image.setPaletteEntry(i, uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2));
        image.palette[2 * 4 + 3] = 128;
        image.hasColorKey = keyed;
        image.colorKeyIndex = 3;
    };
    GImageBuffer keyed;
    paletteImage(keyed, true);
    ASSERT_EQ(keyed.convertToRgba(), 0);
    EXPECT_EQ(pixelsOf(keyed), (std::vector<uint8_t>{0, 1, 2, 255, 30, 31, 32, 0, 10, 11, 12, 255, 30, 31, 32, 0,
                                                      0, 0, 0, 255}));

    GImageBuffer own;
    paletteImage(own, false);
    own.palette[1 * 4 + 3] = 7;
    ASSERT_EQ(own.convertToRgba(), 0);
    EXPECT_EQ(own.pixels[11], 7);
    EXPECT_EQ(own.pixels[7], 255);

    GImageBuffer rgb;
    paletteImage(rgb, true);
    ASSERT_EQ(rgb.convertToRgb(), 0);
    EXPECT_EQ(pixelsOf(rgb), (std::vector<uint8_t>{0, 1, 2, 30, 31, 32, 10, 11, 12, 30, 31, 32, 0, 0, 0}));

    GImageBuffer device;
    paletteImage(device, true);
    ASSERT_EQ(device.convertToDeviceFormat(), 0);
    EXPECT_EQ(device.format, kPixelA8B8G8R8);
    EXPECT_EQ(device.pixels[7], 0);
    GImageBuffer unkeyed;
    paletteImage(unkeyed, false);
    ASSERT_EQ(unkeyed.convertToDeviceFormat(), 0);
    EXPECT_EQ(unkeyed.format, kPixelP8);
    EXPECT_EQ(pixelsOf(unkeyed), (std::vector<uint8_t>{0, 3, 1, 3, 9}));
}

TEST(GImageBuffer, DeviceFormatRelabelsOrRewrites)
{
    struct Case {
        int32_t from, to;
    };
    const Case relabels[] = {{6, 24}, {7, 23}, {10, 32}, {13, 51}, {14, 20}, {15, 21}, {16, 22}, {2, 50}, {21, 21}};
    for (const Case& c : relabels) {
        GImageBuffer image;
        ASSERT_EQ(image.allocate(c.from, 2, 1), 0);
        const std::vector<uint8_t> before = pixelsOf(image);
        EXPECT_EQ(image.convertToDeviceFormat(), 0);
        EXPECT_EQ(image.format, c.to);
        EXPECT_EQ(pixelsOf(image), before);
    }
    GImageBuffer rgb;
    fill(rgb, kPixelRGB, 1, 1, {1, 2, 3});
    ASSERT_EQ(rgb.convertToDeviceFormat(), 0);
    EXPECT_EQ(rgb.format, kPixelX8R8G8B8);
    EXPECT_EQ(pixelsOf(rgb), (std::vector<uint8_t>{3, 2, 1, 255}));
    GImageBuffer other;
    ASSERT_EQ(other.allocate(11, 1, 1), 0);
    EXPECT_EQ(other.convertToDeviceFormat(), -8);
}

TEST(GImageBuffer, ConvertToByRequestedFormat)
{
    GImageBuffer bgra;
    fill(bgra, kPixelRGB, 2, 1, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(bgra.convertTo(kPixelBGRA), 0);
    EXPECT_EQ(bgra.format, kPixelBGRA);
    EXPECT_EQ(pixelsOf(bgra), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));

    struct Case {
        int32_t from, to, result, format;
    };
    const Case cases[] = {
        {kPixelGray, kPixelPalette8, 0, kPixelPalette8}, {kPixelRGB, kPixelL8, -8, kPixelRGB},
        {kPixelA8R8G8B8, kPixelBGRA, 0, kPixelBGRA},     {kPixelGrayAlpha, kPixelA8L8, 0, kPixelA8L8},
        {kPixelRGB, kPixelA8L8, -8, kPixelRGB},           {kPixelGrayAlpha, kPixelV8U8, 0, kPixelV8U8},
        {kPixelBGRX, kPixelQ8W8V8U8, 0, kPixelQ8W8V8U8},  {kPixelRGB, kPixelQ8W8V8U8, -8, kPixelRGB},
        {kPixelRGB, 34, -8, kPixelRGB},                   {kPixelRGBA, kPixelNone, 0, kPixelRGBA},
        {kPixelR5G6B5Own, kPixelR5G6B5, 0, kPixelR5G6B5},
    };
    for (const Case& c : cases) {
        GImageBuffer image;
        ASSERT_EQ(image.allocate(c.from, 2, 2), 0);
        EXPECT_EQ(image.convertTo(c.to), c.result) << c.from << " to " << c.to;
        EXPECT_EQ(image.format, c.format) << c.from << " to " << c.to;
    }

    // A 16-bit request on wider pixels packs them, so the description stays within the memory.
    GImageBuffer packed;
    fill(packed, kPixelRGB, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    ASSERT_EQ(packed.convertTo(kPixelR5G6B5), 0);
    EXPECT_EQ(packed.pitch, 4);
    std::vector<uint16_t> words(4);
    std::memcpy(words.data(), packed.pixels, 8);
    EXPECT_EQ(words, (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF}));
}

TEST(GImageBuffer, BumpMapsFromHeightsAndPairs)
{
    GImageBuffer flat;
    fill(flat, kPixelGray, 3, 2, {120, 120, 120, 120, 120, 120});
    ASSERT_EQ(flat.convertTo(kPixelX8L8V8U8), 0);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(flat.pixels[4 * i], 0);
        EXPECT_EQ(flat.pixels[4 * i + 1], 0);
        EXPECT_EQ(flat.pixels[4 * i + 2], 255);
        EXPECT_EQ(flat.pixels[4 * i + 3], 255);
    }
    GImageBuffer high;
    fill(high, kPixelGray, 1, 1, {121});
    ASSERT_EQ(high.convertTo(kPixelX8L8V8U8), 0);
    EXPECT_EQ(high.pixels[2], 63);

    // Heights (rows in memory order) 10 50 20 / 30 0 90: a valley takes l - c, edges repeat the pixel.
    GImageBuffer slope;
    fill(slope, kPixelRGB, 3, 2, {10, 0, 0, 50, 0, 0, 20, 0, 0, 30, 0, 0, 0, 0, 0, 90, 0, 0});
    ASSERT_EQ(slope.convertTo(kPixelV16U16), 0);
    std::vector<int16_t> values(12);
    std::memcpy(values.data(), slope.pixels, 24);
    EXPECT_EQ(values, (std::vector<int16_t>{-40, -20, -10, 50, 30, -70, 30, -20, 30, 50, -90, -70}));

    GImageBuffer pairs;
    fill(pairs, kPixelV8U8, 1, 1, {255, 128});
    ASSERT_EQ(pairs.convertTo(kPixelBumpFloat), 0);
    float floats[2] = {};
    std::memcpy(floats, pairs.pixels, sizeof floats);
    EXPECT_FLOAT_EQ(floats[0], 1.0f);
    EXPECT_FLOAT_EQ(floats[1], 128.0f / 255.0f);

    GImageBuffer packedRgb;
    fill(packedRgb, kPixelRGB, 1, 1, {255, 8, 4});
    ASSERT_EQ(packedRgb.convertTo(kPixelL6V5U5), 0);
    uint16_t word = 0;
    std::memcpy(&word, packedRgb.pixels, 2);
    EXPECT_EQ(word, 31 | 1 << 5 | 1 << 10);
    EXPECT_EQ(packedRgb.convertToBump(kPixelQ8W8V8U8), -8);
}

TEST(GImageBuffer, PermuteChannelsAndExpandBits)
{
    GImageBuffer image;
    fill(image, kPixelRGB, 2, 1, {1, 2, 3, 4, 5, 6});
    const int32_t redBlue[] = {2, 1, 0};
    ASSERT_EQ(image.permuteChannels(redBlue), 0);
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    const int32_t outside[] = {0, 1, 3};
    EXPECT_EQ(image.permuteChannels(outside), -1);
    EXPECT_EQ(image.permuteChannels(std::span<const int32_t>(redBlue, 2)), -1);

    // In the same memory: the expansion runs from the end, so no source byte is overwritten before it is read.
    uint8_t memory[16] = {0xA1, 0x0F};
    GImageBuffer::expandBits(memory, 2, memory);
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + 16),
              (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(PixelFormat, NamesAndTests)
{
    struct Name {
        const wchar_t* name;
        int32_t code;
    };
    const Name names[] = {{L"<Invalid>", -1}, {L"NONE", 0},   {L"UNKNOWN", 0},       {L"GRAYA", 13},
                          {L"A8R8G8B8", 21},  {L"ALPHA", 28}, {L"BUMP", 60},         {L"D24", 77},
                          {L"DXT3", kPixelDXT3}, {L"CxV8U8", 117}, {L"MULTI2_ARGB8", pixelFormatFourCC('M', 'E', 'T', '1')},
                          {L"RGBAF", 202},    {L"A", -1}};
    for (const Name& n : names)
        EXPECT_EQ(codeTableFind(pixelFormatNames, n.name), n.code);
    EXPECT_STREQ(codeTableLookup(pixelFormatNames, 0), L"NONE");
    EXPECT_STREQ(codeTableLookup(pixelFormatNames, 28), L"A8");
    EXPECT_STREQ(codeTableLookup(pixelFormatNames, 60), L"V8U8");
    EXPECT_EQ(codeTableLookup(pixelFormatNames, 3), nullptr);

    EXPECT_TRUE(pixelFormatHasAlpha(kPixelDXT4));
    EXPECT_FALSE(pixelFormatHasAlpha(kPixelDXT1));
    EXPECT_FALSE(pixelFormatHasAlpha(12));
    EXPECT_TRUE(pixelFormatIsLuminance(52));
    EXPECT_FALSE(pixelFormatIsLuminance(28));
    EXPECT_TRUE(pixelFormatIsRgbNoAlpha(33));
    EXPECT_TRUE(pixelFormatIsRgba8(32));
    EXPECT_FALSE(pixelFormatIsRgba8(33));
    EXPECT_EQ(pixelFormatChannelClass(117), 1);
    EXPECT_EQ(pixelFormatChannelClass(101), 2);
    EXPECT_EQ(pixelFormatChannelClass(200), 4);
    EXPECT_EQ(pixelFormatChannelClass(3), 0);
    EXPECT_EQ(bitCount(0xF0F0u), 8);

    int32_t r = 9, g = 9, b = 9, a = 9;
    EXPECT_EQ(pixelFormatChannelBits(25, r, g, b, a), S_OK);
    EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{5, 5, 5, 1}));
    EXPECT_EQ(pixelFormatChannelBits(112, r, g, b, a), S_OK);
    EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{0, 16, 16, 0}));
    EXPECT_EQ(pixelFormatChannelBits(50, r, g, b, a), E_FAIL);
    EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{0, 0, 0, 0}));
    int32_t depth = 9, stencil = 9;
    EXPECT_EQ(depthFormatBits(79, depth, stencil), S_OK);
    EXPECT_EQ(depth * 100 + stencil, 2404);
    EXPECT_EQ(depthFormatBits(21, depth, stencil), E_FAIL);
    EXPECT_EQ(depth + stencil, 0);
}

TEST(PixelFormat, DdsRecordsBothWays)
{
    for (int32_t format : {20, 21, 22, 23, 25, 26, int32_t(kPixelDXT1), int32_t(kPixelDXT5)}) {
        const GDdsPixelFormat* record = ddsPixelFormatOf(format);
        ASSERT_NE(record, nullptr) << format;
        EXPECT_EQ(record->size, 32u);
        std::string name;
        EXPECT_EQ(pixelFormatFromDds(*record, name), format) << format;
    }
    EXPECT_EQ(ddsPixelFormatOf(24), nullptr);

    struct Case {
        GDdsPixelFormat record;
        int32_t code;
        const char* name;
    };
    const Case cases[] = {
        {{32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 21, "R8G8B8A8"},
        {{32, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, 22, "X0R8G8B8"},
        {{32, 0x40, 0, 16, 0x7C00, 0x3E0, 0x1F, 0}, 24, "X0R5G5B5"},
        {{32, 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}, 26, "R4G4B4A4"},
        {{32, 0x41, 0, 16, 0xE0, 0x1C, 0x3, 0xFF00}, 29, "R3G3B2A8"},
        {{32, 0x40, 0, 8, 0xE0, 0x1C, 0x3, 0}, 27, "X0R3G3B2"},
        {{32, 0x4, uint32_t(pixelFormatFourCC('A', 'T', 'I', '2')), 0, 0, 0, 0, 0}, 0, "ATI2"},
        {{32, 0x4, uint32_t(kPixelYUY2), 0, 0, 0, 0, 0}, kPixelYUY2, "YUY2"},
        {{32, 0x2, 0, 8, 0, 0, 0, 0xFF}, 28, "A8"},
        {{32, 0x60, 0, 8, 0, 0, 0, 0}, 41, "P8"},
        {{32, 0x20000, 0, 8, 0xFF, 0, 0, 0}, 50, "L8"},
        {{32, 0x20001, 0, 16, 0xFF, 0, 0, 0xFF00}, 51, "A8L8"},
        {{32, 0x20001, 0, 8, 0x0F, 0, 0, 0xF0}, 52, "A4L4"},
        {{32, 0x80000, 0, 32, 0xFFFF, 0xFFFF0000u, 0, 0}, 64, "V16U16"},
        {{32, 0xC0000, 0, 16, 0x1F, 0x3E0, 0xFC00, 0}, 61, "L6V5U5"},
        {{32, 0x200, 0, 32, 0, 0, 0, 0}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string name = "stale";
        EXPECT_EQ(pixelFormatFromDds(c.record, name), c.code) << c.name;
        EXPECT_EQ(name, c.name);
    }
}

}  // namespace
