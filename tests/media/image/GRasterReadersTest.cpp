// The TGA, SGI, BMP and icon readers over files written byte by byte, through the dispatcher that finishes
// their output (row flips, red-blue swap).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "GifFixtures.h"
#include "ImageFixtures.h"
#include "io/GFileType.h"
#include "media/image/GGifAnimation.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/win32/CursorFile.h"
#include "support/TempFolder.h"

using imagetest::Bytes;

namespace {

static_assert(kImageTypeBmp == fileTypeCode(GFileType::Bmp));
static_assert(kImageTypeIco == fileTypeCode(GFileType::Icon));
static_assert(kImageTypeAni == fileTypeCode(GFileType::AnimatedCursor));
static_assert(kImageTypeSgi == fileTypeCode(GFileType::Sgi));
static_assert(kImageTypeGif == fileTypeCode(GFileType::Gif));
static_assert(kImageTypeTga == fileTypeCode(GFileType::Tga));

void put16(Bytes& out, int value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

void put32(Bytes& out, int64_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i) & 0xFF));
}

void putBig16(Bytes& out, int value)
{
    out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void putBig32(Bytes& out, uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i) & 0xFF));
}

struct Tga {
    int mapType = 0;
    int imageType = 2;
    int mapFirst = 0;
    int mapLength = 0;
    int mapEntrySize = 0;
    int width = 2;
    int height = 2;
    int pixelSize = 24;
    int descriptor = 0;
    Bytes map;
    Bytes data;
};

Bytes makeTga(const Tga& tga)
{
    Bytes out = {3, static_cast<uint8_t>(tga.mapType), static_cast<uint8_t>(tga.imageType)};
    put16(out, tga.mapFirst);
    put16(out, tga.mapLength);
    out.push_back(static_cast<uint8_t>(tga.mapEntrySize));
    put16(out, 0);
    put16(out, 0);
    put16(out, tga.width);
    put16(out, tga.height);
    out.push_back(static_cast<uint8_t>(tga.pixelSize));
    out.push_back(static_cast<uint8_t>(tga.descriptor));
    out.insert(out.end(), {'i', 'd', '!'});
    out.insert(out.end(), tga.map.begin(), tga.map.end());
    out.insert(out.end(), tga.data.begin(), tga.data.end());
    return out;
}

// Channel-major samples, each channel bottom row first; run-length rows when runs is given (one per
// row and channel, in the order row + channel x ysize).
Bytes makeSgi(int xsize, int ysize, int zsize, const Bytes& samples, const std::vector<Bytes>* runs = nullptr,
              std::vector<uint32_t> lengths = {})
{
    Bytes out;
    putBig16(out, 474);
    putBig16(out, runs ? 0x0101 : 0x0001);
    putBig16(out, 3);
    putBig16(out, xsize);
    putBig16(out, ysize);
    putBig16(out, zsize);
    out.resize(512, 0);
    if (!runs) {
        out.insert(out.end(), samples.begin(), samples.end());
        return out;
    }
    uint32_t offset = static_cast<uint32_t>(512 + runs->size() * 8);
    Bytes data;
    for (size_t i = 0; i < runs->size(); ++i) {
        putBig32(out, offset + static_cast<uint32_t>(data.size()));
        data.insert(data.end(), (*runs)[i].begin(), (*runs)[i].end());
    }
    for (size_t i = 0; i < runs->size(); ++i)
        putBig32(out, i < lengths.size() ? lengths[i] : static_cast<uint32_t>((*runs)[i].size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct Bmp {
    int width = 3;
    int height = 2;
    int bits = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    uint32_t colorsUsed = 0;
    Bytes palette;  // four bytes an entry: blue, green, red, reserved
    Bytes rows;     // file order, padded
};

Bytes makeBmp(const Bmp& bmp)
{
    Bytes out = {'B', 'M'};
    const uint32_t offset = 14 + bmp.headerSize + static_cast<uint32_t>(bmp.palette.size());
    put32(out, offset + bmp.rows.size());
    put32(out, 0);
    put32(out, offset);
    put32(out, bmp.headerSize);
    put32(out, bmp.width);
    put32(out, bmp.height);
    put16(out, 1);
    put16(out, bmp.bits);
    put32(out, bmp.compression);
    put32(out, 0);  // image size: left 0, as many writers do
    put32(out, 2835);
    put32(out, 2835);
    put32(out, bmp.colorsUsed);
    put32(out, 0);
    out.resize(14 + bmp.headerSize, 0x5A);  // a longer header's tail is not palette
    out.insert(out.end(), bmp.palette.begin(), bmp.palette.end());
    out.insert(out.end(), bmp.rows.begin(), bmp.rows.end());
    return out;
}

// A 24-bit picture of width 3 (rows padded to 12 bytes), rows given top first.
Bytes paddedRows(const std::vector<Bytes>& topFirst, bool topDown)
{
    Bytes rows;
    for (size_t i = 0; i < topFirst.size(); ++i) {
        const Bytes& row = topFirst[topDown ? i : topFirst.size() - 1 - i];
        rows.insert(rows.end(), row.begin(), row.end());
        rows.resize((rows.size() + 3) / 4 * 4, 0);
    }
    return rows;
}

class RasterReaders : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"telvora-raster"};

    std::wstring save(const Bytes& bytes, const std::string& name = "image")
    {
        imagetest::writeBytes(folder.file(name), bytes);
        return folder.wide(name);
    }

    int32_t decode(int32_t type, const Bytes& bytes, GImageBuffer& image, uint32_t flags = 0)
    {
        image.loadFlags = flags;
        return decodeImageFile(type, save(bytes).c_str(), image, 0);
    }
};

Bytes pixels(const GImageBuffer& image)
{
    return Bytes(image.pixels, image.pixels + static_cast<size_t>(image.pitch) * image.height);
}

}  // namespace

TEST_F(RasterReaders, TgaOriginRunLengthAndSixteenBitPixels)
{
    // Bottom row blue, red; top row green, white (blue-green-red bytes in the file).
    Tga bottomUp;
    bottomUp.data = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255};
    Tga topDown = bottomUp;
    topDown.descriptor = 0x20;
    topDown.data = {0, 255, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    GImageBuffer a;
    GImageBuffer b;
    ASSERT_EQ(decode(kImageTypeTga, makeTga(bottomUp), a), 0);
    ASSERT_EQ(decode(kImageTypeTga, makeTga(topDown), b), 0);
    EXPECT_EQ(a.format, kPixelRGB);
    EXPECT_EQ(pixels(a), (Bytes{0, 0, 255, 255, 0, 0, 0, 255, 0, 255, 255, 255}));
    EXPECT_EQ(pixels(b), pixels(a));

    // 3 x 2: a repeat packet of five runs across the row end, then a raw packet of one.
    Tga plain;
    plain.width = 3;
    plain.data = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 9, 8, 7};
    Tga packed = plain;
    packed.imageType = 10;
    packed.data = {0x84, 1, 2, 3, 0x00, 9, 8, 7};
    ASSERT_EQ(decode(kImageTypeTga, makeTga(plain), a), 0);
    ASSERT_EQ(decode(kImageTypeTga, makeTga(packed), b), 0);
    EXPECT_EQ(pixels(b), pixels(a));

    Tga sixteen;
    sixteen.width = 2;
    sixteen.height = 1;
    sixteen.pixelSize = 16;
    sixteen.data = {0xFF, 0x7F, 0x00, 0x00};
    ASSERT_EQ(decode(kImageTypeTga, makeTga(sixteen), a), 0);
    EXPECT_EQ(pixels(a), (Bytes{255, 255, 255, 0, 0, 0}));

    Tga alpha;
    alpha.width = alpha.height = 1;
    alpha.pixelSize = 32;
    alpha.data = {10, 20, 30, 40};
    ASSERT_EQ(decode(kImageTypeTga, makeTga(alpha), a), 0);
    EXPECT_EQ(a.format, kPixelRGBA);
    EXPECT_EQ(pixels(a), (Bytes{30, 20, 10, 40}));
}

TEST_F(RasterReaders, TgaColourMapsAndRefusals)
{
    Tga mapped;
    mapped.imageType = 1;
    mapped.mapType = 1;
    mapped.mapLength = 3;
    mapped.mapEntrySize = 24;
    mapped.map = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    mapped.pixelSize = 8;
    mapped.width = 3;
    mapped.height = 1;
    mapped.data = {2, 0, 1};
    GImageBuffer image;
    ASSERT_EQ(decode(kImageTypeTga, makeTga(mapped), image), 0);
    EXPECT_EQ(image.format, kPixelRGB);
    EXPECT_EQ(pixels(image), (Bytes{0, 0, 255, 255, 0, 0, 0, 255, 0}));
    ASSERT_EQ(image.paletteCount, 3);
    EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 4), (Bytes{255, 0, 0, 255}));

    // Raw values past the 256-entry map read as black.
    Tga wide = mapped;
    wide.pixelSize = 16;
    wide.width = 2;
    wide.data = {0x01, 0x00, 0x00, 0x03};
    ASSERT_EQ(decode(kImageTypeTga, makeTga(wide), image), 0);
    EXPECT_EQ(pixels(image), (Bytes{0, 255, 0, 0, 0, 0}));

    Tga tooMany = mapped;
    tooMany.mapFirst = 200;
    tooMany.mapLength = 56;
    tooMany.map.assign(56 * 3, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(kImageTypeTga, makeTga(tooMany), image), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too many colors - 257\n"), std::string::npos);

    Tga badMap = mapped;
    badMap.mapType = 0;
    Tga badSize;
    badSize.pixelSize = 12;
    for (const Tga& refused : {badMap, badSize}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(kImageTypeTga, makeTga(refused), image), -1);
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    }
    Bytes truncated = makeTga(mapped);
    truncated.pop_back();
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(kImageTypeTga, truncated, image), GImageBuffer::kClaimRefused);
    testing::internal::GetCapturedStderr();
}

TEST_F(RasterReaders, SgiChannelsRowsAndRunLengthBounds)
{
    // 2 x 2, three channels: each channel bottom row first.
    const Bytes rgb = {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24};
    GImageBuffer image;
    ASSERT_EQ(decode(kImageTypeSgi, makeSgi(2, 2, 3, rgb), image), 0);
    EXPECT_EQ(image.format, kPixelRGB);
    EXPECT_EQ(pixels(image), (Bytes{1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24}));
    Bytes rgba = rgb;
    rgba.insert(rgba.end(), {31, 32, 33, 34});
    ASSERT_EQ(decode(kImageTypeSgi, makeSgi(2, 2, 4, rgba), image), 0);
    EXPECT_EQ(image.format, kPixelRGBA);
    EXPECT_EQ(pixels(image), (Bytes{1, 11, 21, 31, 2, 12, 22, 32, 3, 13, 23, 33, 4, 14, 24, 34}));

    // Grey 4 x 2 run-length rows: a copy run and a repeat run; the second row's runs decode past x size,
    // and its stored length is far beyond the input buffer.
    const std::vector<Bytes> runs = {{0x82, 5, 6, 0x02, 7, 0}, {0x7F, 9, 0x03, 1, 0}};
    ASSERT_EQ(decode(kImageTypeSgi, makeSgi(4, 2, 1, {}, &runs, {6, 1000000}), image), 0);
    EXPECT_EQ(image.format, kPixelGray);
    EXPECT_EQ(pixels(image), (Bytes{5, 6, 7, 7, 9, 9, 9, 9}));

    // Row tables that would reach past the end of the file.
    Bytes lying = makeSgi(4, 2, 1, {}, &runs);
    lying[8] = 0x7F;  // y size 0x7F02
    lying.resize(600);
    EXPECT_EQ(decode(kImageTypeSgi, lying, image), GImageBuffer::kClaimRefused);

    // A verbatim file far too short for the pixels its header claims is refused before any buffer is made.
    Bytes huge = makeSgi(2, 2, 3, rgb);
    huge[6] = 0x40;  // x size 0x4002
    huge[8] = 0x40;  // y size 0x4002
    EXPECT_EQ(decode(kImageTypeSgi, huge, image), GImageBuffer::kClaimRefused);
}

TEST_F(RasterReaders, BmpDepthsOrientationAndHeaders)
{
    // 1-bit, width 100: 13 bytes of bits and 3 of padding a row.
    Bmp mono;
    mono.width = 100;
    mono.bits = 1;
    mono.palette = {0, 0, 200, 0, 0, 200, 0, 0};
    Bytes bits(16, 0);
    bits[0] = 0x80;
    bits[12] = 0x10;  // pixel 99
    mono.rows = bits;
    bits.assign(16, 0xFF);
    mono.rows.insert(mono.rows.end(), bits.begin(), bits.end());
    GImageBuffer image;
    ASSERT_EQ(decode(kImageTypeBmp, makeBmp(mono), image), 0);
    EXPECT_EQ(image.format, kPixelPalette8);
    EXPECT_EQ(image.pitch, 100);
    Bytes bottom(100, 0);
    bottom[0] = bottom[99] = 1;
    EXPECT_EQ(Bytes(image.pixels, image.pixels + 100), bottom);
    EXPECT_EQ(Bytes(image.pixels + 100, image.pixels + 200), Bytes(100, 1));
    ASSERT_EQ(image.paletteCount, 2);
    EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 8), (Bytes{0, 0, 0, 255, 255, 255, 255, 255}));
    // Kept packed when the flags ask for it.
    ASSERT_EQ(decode(kImageTypeBmp, makeBmp(mono), image, kLoadKeep1BitBmp), 0);
    EXPECT_EQ(image.format, kPixelBW);
    EXPECT_EQ(image.pitch, 13);

    const std::vector<Bytes> picture = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
    Bmp bottomUp;
    bottomUp.rows = paddedRows(picture, false);
    Bmp topDown = bottomUp;
    topDown.height = -2;
    topDown.rows = paddedRows(picture, true);
    GImageBuffer other;
    ASSERT_EQ(decode(kImageTypeBmp, makeBmp(bottomUp), image), 0);
    ASSERT_EQ(decode(kImageTypeBmp, makeBmp(topDown), other), 0);
    // Bottom row first, red and blue exchanged.
    EXPECT_EQ(pixels(image), (Bytes{12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
    EXPECT_EQ(pixels(other), pixels(image));

    // A 124-byte header with a 4-bit image: the palette sits behind the whole header.
    Bmp nibbles;
    nibbles.headerSize = 124;
    nibbles.bits = 4;
    nibbles.width = 3;
    nibbles.height = 1;
    nibbles.colorsUsed = 2;
    nibbles.palette = {10, 20, 30, 0, 40, 50, 60, 0};
    nibbles.rows = {0x10, 0x10, 0, 0};
    ASSERT_EQ(decode(kImageTypeBmp, makeBmp(nibbles), image), 0);
    EXPECT_EQ(image.format, kPixelPalette8);
    EXPECT_EQ(pixels(image), (Bytes{1, 0, 1}));
    EXPECT_EQ(Bytes(image.palette.get(), image.palette.get() + 8), (Bytes{30, 20, 10, 255, 60, 50, 40, 255}));

    // Palettes hold at most the indices the depth reaches, never more than 256 entries.
    nibbles.colorsUsed = 100000;
    ASSERT_EQ(decode(kImageTypeBmp, makeBmp(nibbles), image, kLoadKeep4BitBmp), 0);
    EXPECT_EQ(image.format, kPixelPalette4);
    EXPECT_EQ(image.paletteCount, 16);
    Bmp eight = nibbles;
    eight.bits = 8;
    ASSERT_EQ(decode(kImageTypeBmp, makeBmp(eight), image), 0);
    EXPECT_EQ(image.paletteCount, 256);

    // Missing row padding is taken; missing pixels are not.
    Bytes unpadded = makeBmp(bottomUp);
    unpadded.resize(unpadded.size() - 3);
    ASSERT_EQ(decode(kImageTypeBmp, unpadded, image), 0);
    Bytes cut = makeBmp(bottomUp);
    cut.resize(cut.size() - 12);
    EXPECT_EQ(decode(kImageTypeBmp, cut, image), GImageBuffer::kClaimRefused);

    Bmp compressed = bottomUp;
    compressed.compression = 1;
    EXPECT_EQ(decode(kImageTypeBmp, makeBmp(compressed), image), -8);
    Bmp core = bottomUp;
    core.headerSize = 12;
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(kImageTypeBmp, makeBmp(core), image), -8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BITMAPCOREHEADER\n");
    Bytes notBmp = makeBmp(bottomUp);
    notBmp[0] = 'X';
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(kImageTypeBmp, notBmp, image), -5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error on dib_read:This is not a DIB bitmap file! = 0\n");
}

namespace {

// An icon-directory entry holding a BMP image: the colour rows, then the AND mask, both bottom row first.
Bytes bmpEntry(int width, int height, int bits, const Bytes& palette, const Bytes& colorRows, const Bytes& andRows)
{
    Bytes out;
    put32(out, 40);
    put32(out, width);
    put32(out, 2 * height);
    put16(out, 1);
    put16(out, bits);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), colorRows.begin(), colorRows.end());
    out.insert(out.end(), andRows.begin(), andRows.end());
    return out;
}

Bytes iconDirectory(int type, const std::vector<std::pair<int, Bytes>>& entries)
{
    Bytes out;
    put16(out, 0);
    put16(out, type);
    put16(out, static_cast<int>(entries.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (const auto& [side, data] : entries) {
        out.push_back(static_cast<uint8_t>(side));
        out.push_back(static_cast<uint8_t>(side));
        out.insert(out.end(), {0, 0});
        put16(out, 0);
        put16(out, 0);
        put32(out, data.size());
        put32(out, offset);
        offset += static_cast<uint32_t>(data.size());
    }
    for (const auto& entry : entries)
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

// A 32 x 32 monochrome cursor: the left half of every row transparent, the right half white.
Bytes monochromeCursor()
{
    Bytes xorRows;
    Bytes andRows;
    for (int y = 0; y < 32; ++y) {
        xorRows.insert(xorRows.end(), {0x00, 0x00, 0xFF, 0xFF});
        andRows.insert(andRows.end(), {0xFF, 0xFF, 0x00, 0x00});
    }
    return iconDirectory(2, {{32, bmpEntry(32, 32, 1, {0, 0, 0, 0, 255, 255, 255, 0}, xorRows, andRows)}});
}

Bytes solidEntry(int side, uint8_t blue)
{
    Bytes colour;
    for (int i = 0; i < side * side; ++i)
        colour.insert(colour.end(), {blue, 0, 0});
    Bytes mask(static_cast<size_t>((side + 31) / 32 * 4 * side), 0);
    return bmpEntry(side, side, 24, {}, colour, mask);
}

Bytes riff(const Bytes& icon)
{
    Bytes frames = {'f', 'r', 'a', 'm', 'i', 'c', 'o', 'n'};
    put32(frames, icon.size());
    frames.insert(frames.end(), icon.begin(), icon.end());
    Bytes body = {'A', 'C', 'O', 'N', 'a', 'n', 'i', 'h'};
    put32(body, 4);
    put32(body, 0);
    body.insert(body.end(), {'L', 'I', 'S', 'T'});
    put32(body, frames.size());
    body.insert(body.end(), frames.begin(), frames.end());
    Bytes out = {'R', 'I', 'F', 'F'};
    put32(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

TEST_F(RasterReaders, IconsAndCursors)
{
    GImageBuffer image;
    ASSERT_EQ(decode(kImageTypeIco + 1, monochromeCursor(), image), 0);
    EXPECT_EQ(image.format, kPixelBGRA);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(Bytes(image.pixels, image.pixels + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(image.pixels + 31 * 4, image.pixels + 32 * 4), (Bytes{255, 255, 255, 255}));

    // The entry nearest 32 x 32 wins, the same inside an animated cursor.
    const Bytes icon = iconDirectory(1, {{16, solidEntry(16, 10)}, {48, solidEntry(48, 30)}, {32, solidEntry(32, 20)}});
    for (const auto& [type, bytes] : {std::pair{kImageTypeIco, icon}, std::pair{kImageTypeAni, riff(icon)}}) {
        ASSERT_EQ(decode(type, bytes, image), 0) << type;
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(Bytes(image.pixels, image.pixels + 4), (Bytes{20, 0, 0, 255}));
    }

    imagetest::PngFixture png;
    png.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(decode(kImageTypeIco, iconDirectory(1, {{2, imagetest::makePng(png)}}), image), 0);
    EXPECT_EQ(image.width, 2);
    // Bottom row first, blue-green-red.
    EXPECT_EQ(Bytes(image.pixels, image.pixels + 4), (Bytes{9, 8, 7, 255}));

    // Entries that point outside the file are not read.
    Bytes outside = icon;
    outside[6 + 12] = 0xF0;
    outside[6 + 16 + 12] = 0xF0;
    outside[6 + 32 + 12] = 0xF0;
    EXPECT_EQ(decode(kImageTypeIco, outside, image), -6);
}

// Cut and noisy files end in a negative code, or a whole buffer of the header's size (zeros where data was
// missing), or 2 with the frames decoded so far for GIF animations; never a crash or sanitizer report.
// Tiny files whose headers claim 16384 x 16384 pixels: refused from the header, before any pixel memory.
TEST_F(RasterReaders, HeadersClaimingMoreThanTheFileHoldsAreRefused)
{
    constexpr int kSide = 16384;
    Tga tga;
    tga.width = tga.height = kSide;
    tga.pixelSize = 32;
    tga.data = Bytes(64, 1);
    Tga tgaRuns = tga;
    tgaRuns.imageType = 10;
    Bmp bmp;
    bmp.width = bmp.height = kSide;
    bmp.bits = 32;
    bmp.rows = Bytes(64, 1);
    const std::string ppm = "P6\n16384 16384\n255\n" + std::string(64, 'x');

    imagetest::PngFixture small;
    small.width = small.height = 2;
    small.pixels = Bytes(2 * 2 * 3, 9);
    Bytes png = imagetest::makePng(small);
    const Bytes side = {0x00, 0x00, 0x40, 0x00};
    std::copy(side.begin(), side.end(), png.begin() + 16);
    std::copy(side.begin(), side.end(), png.begin() + 20);
    const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));

    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    put16(gif, kSide);
    put16(gif, kSide);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
    put16(gif, 0);
    put16(gif, 0);
    put16(gif, kSide);
    put16(gif, kSide);
    gif.insert(gif.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});

    Bytes tiff = {'I', 'I', 42, 0};
    put32(tiff, 8);
    const std::vector<std::array<uint32_t, 3>> entries = {
        {256, 4, kSide}, {257, 4, kSide}, {258, 3, 8},   {259, 3, 1},    {262, 3, 1},
        {273, 4, 8},     {277, 3, 1},     {278, 4, kSide}, {279, 4, 4},
    };
    put16(tiff, static_cast<int>(entries.size()));
    for (const auto& [tag, type, value] : entries) {
        put16(tiff, static_cast<int>(tag));
        put16(tiff, static_cast<int>(type));
        put32(tiff, 1);
        put32(tiff, value);
    }
    put32(tiff, 0);

    Bytes jpeg = imagetest::makeJpeg(8, 8, 3, Bytes(8 * 8 * 3, 200));
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0x40;
            jpeg[i + 6] = jpeg[i + 8] = 0x00;
            break;
        }
    }

    const std::vector<std::pair<int32_t, Bytes>> cases = {
        {kImageTypeJpeg, jpeg},
        {kImageTypeTga, makeTga(tga)},
        {kImageTypeTga, makeTga(tgaRuns)},
        {kImageTypeBmp, makeBmp(bmp)},
        {kImageTypePpm, Bytes(ppm.begin(), ppm.end())},
        {kImageTypeSgi, makeSgi(kSide, kSide, 4, Bytes(64, 1))},
        {kImageTypePng, png},
        {kImageTypeGif, gif},
        {kImageTypeTiff, tiff},
    };
    for (const auto& [type, bytes] : cases) {
        SCOPED_TRACE(type);
        GImageBuffer image;
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(type, bytes, image), GImageBuffer::kClaimRefused);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_TRUE(image.claimRefused());
        EXPECT_EQ(image.refusedWidth, kSide);
        EXPECT_EQ(image.refusedHeight, kSide);
        EXPECT_LE(image.refusedFileBytes, static_cast<int64_t>(bytes.size()));
    }
}

TEST_F(RasterReaders, TruncatedAndRandomInputFailsCleanly)
{
    giftest::Image gifImage = giftest::pattern(9, 7);
    gifImage.interlaced = true;
    const Bytes gif = giftest::Writer(9, 7, giftest::fourColours())
                          .control(2, 5, 1)
                          .image(gifImage)
                          .image(giftest::pattern(3, 3, 2, 2))
                          .finish();
    Tga tga;
    tga.imageType = 9;
    tga.mapType = 1;
    tga.mapLength = 2;
    tga.mapEntrySize = 16;
    tga.map = {0xFF, 0x7F, 0, 0};
    tga.pixelSize = 8;
    tga.width = tga.height = 3;
    tga.data = {0x82, 1, 0x85, 0, 1, 0, 1, 0, 1};
    const std::vector<Bytes> runs = {{0x82, 5, 6, 0x02, 7, 0}, {0x7F, 9, 0x03, 1, 0}};
    Bmp bmp;
    bmp.bits = 8;
    bmp.colorsUsed = 2;
    bmp.palette = {1, 2, 3, 0, 4, 5, 6, 0};
    bmp.rows = {0, 1, 0, 0, 1, 0, 1, 0};
    const std::vector<std::pair<int32_t, Bytes>> formats = {
        {kImageTypeGif, gif},
        {kImageTypeTga, makeTga(tga)},
        {kImageTypeSgi, makeSgi(4, 2, 1, {}, &runs)},
        {kImageTypeSgi, makeSgi(2, 2, 3, Bytes(12, 7))},
        {kImageTypeBmp, makeBmp(bmp)},
        {kImageTypeIco + 1, monochromeCursor()},
    };
    std::mt19937 random(11);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto check = [&](int32_t type, const Bytes& bytes) {
        GImageBuffer image;
        const int32_t result = decode(type, bytes, image);
        if (result >= 0) {
            ASSERT_NE(image.pixels, nullptr) << type;
            EXPECT_GT(image.width, 0);
        }
        if (type == kImageTypeGif) {
            GGifAnimation animation;
            const int32_t loaded = animation.load(save(bytes, "anim").c_str());
            EXPECT_TRUE(loaded < 0 || loaded == 2) << loaded;
            if (loaded == 2) {
                EXPECT_FALSE(animation.frames.empty());
            }
        }
    };
    for (const auto& [type, whole] : formats) {
        for (size_t length = 0; length < whole.size(); length += 1 + whole.size() / 40)
            check(type, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        for (int trial = 0; trial < 60; ++trial) {
            Bytes noisy = whole;
            for (int flips = 0; flips < 4; ++flips)
                noisy[random() % noisy.size()] = static_cast<uint8_t>(random());
            check(type, noisy);
        }
        Bytes noise(300);
        for (uint8_t& byte : noise)
            byte = static_cast<uint8_t>(random());
        check(type, noise);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}
