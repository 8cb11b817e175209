// The image readers over files and streams made with the libraries: formats, row order, device layouts, and
// failures that end in negative codes rather than crashes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "io/GFileType.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/com/ComRef.h"
#include "support/Corpus.h"
#include "support/TempFolder.h"

using imagetest::Bytes;
using imagetest::MemoryStream;

namespace {

static_assert(kImageTypeJpeg == fileTypeCode(GFileType::Jpeg));
static_assert(kImageTypeJpegStereo == fileTypeCode(GFileType::JpegStereo));
static_assert(kImageTypeJp2 == fileTypeCode(GFileType::Jpeg2000));
static_assert(kImageTypeJ2k == fileTypeCode(GFileType::J2k));
static_assert(kImageTypePpm == fileTypeCode(GFileType::Ppm));
static_assert(kImageTypePng == fileTypeCode(GFileType::Png));
static_assert(kImageTypeTiff == fileTypeCode(GFileType::Tiff));
static_assert(kImageTypeHtml == fileTypeCode(GFileType::Html));

Bytes row(const GImageBuffer& image, int32_t index)
{
    const uint8_t* start = image.pixels + static_cast<size_t>(index) * image.pitch;
    return Bytes(start, start + image.pitch);
}

int32_t fromStream(const Bytes& bytes, GImageBuffer& image, int32_t (*reader)(IStream*, GImageBuffer&))
{
    auto* stream = new MemoryStream(bytes);
    const int32_t result = reader(stream, image);
    EXPECT_EQ(stream->refCount(), 1);  // every reference a reader took is given back
    stream->Release();
    return result;
}

int32_t j2kStream(IStream* stream, GImageBuffer& image)
{
    return readJpeg2000Stream(stream, image);
}

imagetest::PngFixture keyedPalettePng()
{
    imagetest::PngFixture fixture;
    fixture.colorType = PNG_COLOR_TYPE_PALETTE;
    fixture.palette = {{200, 10, 20}, {0, 255, 0}, {0, 0, 255}};
    fixture.transparency = {0};  // one entry: index 0 is transparent
    fixture.pixels = {0, 1, 2, 0};
    return fixture;
}

class ImageReaders : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"telvora-images"};

    std::wstring save(const std::string& name, const Bytes& bytes)
    {
        imagetest::writeBytes(folder.file(name), bytes);
        return folder.wide(name);
    }
};

TEST_F(ImageReaders, PpmNeedsAnExactMagicLineAndKeepsFileOrder)
{
    GImageBuffer image;
    EXPECT_EQ(readPpmFile(image, save("blank.ppm", Bytes{'P', '6', ' ', '\n', '1', ' ', '1', '\n'}).c_str()), -5);
    const std::string good = "P6\n# made by hand\n2 1\n255\n";
    Bytes bytes(good.begin(), good.end());
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(readPpmFile(image, save("good.ppm", bytes).c_str()), 1);
    EXPECT_EQ(image.format, kPixelRGB);
    EXPECT_EQ(row(image, 0), (Bytes{1, 2, 3, 4, 5, 6}));
    bytes.pop_back();
    GImageBuffer shortImage;
    EXPECT_EQ(readPpmFile(shortImage, save("short.ppm", bytes).c_str()), GImageBuffer::kClaimRefused);
    EXPECT_EQ(shortImage.pixels, nullptr);
    const std::string huge = "P6\n100000 100000\n255\n";
    EXPECT_EQ(readPpmFile(shortImage, save("huge.ppm", Bytes(huge.begin(), huge.end())).c_str()),
              GImageBuffer::kClaimRefused);
    EXPECT_EQ(readPpmFile(shortImage, folder.wide("missing.ppm").c_str()), -6);
}

TEST_F(ImageReaders, PaletteWithOneTransparentEntry)
{
    const Bytes png = imagetest::makePng(keyedPalettePng());
    GImageBuffer image;
    ASSERT_EQ(fromStream(png, image, readPngStream), 0);
    EXPECT_EQ(image.format, kPixelPalette8);
    EXPECT_TRUE(image.hasColorKey);
    EXPECT_EQ(image.colorKeyIndex, 0);
    EXPECT_EQ((Bytes{image.colorKey[0], image.colorKey[1], image.colorKey[2]}), (Bytes{200, 10, 20}));
    EXPECT_EQ(image.paletteCount, 3);
    EXPECT_EQ(row(image, 0), (Bytes{2, 0}));  // the file's first row is the buffer's last
    EXPECT_EQ(row(image, 1), (Bytes{0, 1}));

    EXPECT_EQ(fitLoadedFormat(image, kLoadKeepPalette | kLoadKeepAlpha), 0);
    EXPECT_EQ(image.format, kPixelPalette8);
    ASSERT_GE(fitLoadedFormat(image, kLoadKeepAlpha), 0);
    EXPECT_EQ(image.format, kPixelRGBA);
    EXPECT_EQ(row(image, 0), (Bytes{0, 0, 255, 255, 200, 10, 20, 0}));

    GImageBuffer loaded;
    GImageLoadOptions options;
    options.flags = kLoadKeepAlpha;
    ASSERT_GE(loaded.loadFile(kImageTypePng, save("keyed.png", png).c_str(), &options), 0);
    EXPECT_EQ(loaded.format, kPixelRGBA);
    EXPECT_EQ(loaded.paletteCount, 3);
    EXPECT_TRUE(loaded.hasColorKey);
    EXPECT_EQ(row(loaded, 1), (Bytes{200, 10, 20, 0, 0, 255, 0, 255}));
    EXPECT_EQ(loaded.sourceWidth, 2);
}

TEST_F(ImageReaders, PackedPalettesUnpackToIndicesAndAllGreyPalettesMarkGrey)
{
    imagetest::PngFixture packed;
    packed.colorType = PNG_COLOR_TYPE_PALETTE;
    packed.bitDepth = 2;
    packed.width = 4;
    packed.height = 1;
    packed.palette = {{0, 0, 0}, {80, 80, 80}, {160, 160, 160}, {255, 255, 255}};
    packed.pixels = {0x1B};  // indices 0, 1, 2, 3
    GImageBuffer image;
    ASSERT_EQ(fromStream(imagetest::makePng(packed), image, readPngStream), 0);
    EXPECT_EQ(image.format, kPixelPalette8);
    EXPECT_EQ(row(image, 0), (Bytes{0, 1, 2, 3}));
    EXPECT_TRUE(image.greyFlag);
    EXPECT_FALSE(image.hasColorKey);
    const std::string path = folder.file("packed.png");
    imagetest::writeBytes(path, imagetest::makePng(packed));
    GImageBuffer expanded;
    ASSERT_EQ(readPngFile(path.c_str(), expanded, true), 0);
    EXPECT_EQ(expanded.format, kPixelX8R8G8B8);
    EXPECT_EQ(row(expanded, 0), (Bytes{0, 0, 0, 255, 80, 80, 80, 255, 160, 160, 160, 255, 255, 255, 255, 255}));
    EXPECT_TRUE(expanded.greyFlag);
}

TEST_F(ImageReaders, PngFormatsAndDeviceLayouts)
{
    imagetest::PngFixture wide;
    wide.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    wide.bitDepth = 16;
    wide.width = 1;
    // Big-endian 16-bit samples: top pixel (0x10, 0x20, 0x30, 0x40), bottom (0xA0, 0xB0, 0xC0, 0xD0).
    wide.pixels = {0x10, 0, 0x20, 0, 0x30, 0, 0x40, 0, 0xA0, 0, 0xB0, 0, 0xC0, 0, 0xD0, 0};
    const std::wstring path = save("wide.png", imagetest::makePng(wide));
    const std::string narrow = folder.file("wide.png");
    GImageBuffer image;
    ASSERT_EQ(readPngFile(narrow.c_str(), image, false), 0);
    EXPECT_EQ(image.format, kPixelRGBA);
    EXPECT_EQ(row(image, 1), (Bytes{0x10, 0x20, 0x30, 0x40}));
    ASSERT_EQ(readPngFile(narrow.c_str(), image, true), 0);
    EXPECT_EQ(image.format, kPixelA8R8G8B8);
    EXPECT_EQ(row(image, 1), (Bytes{0x30, 0x20, 0x10, 0x40}));

    imagetest::PngFixture bits;
    bits.colorType = PNG_COLOR_TYPE_GRAY;
    bits.bitDepth = 1;
    bits.width = 8;
    bits.height = 1;
    bits.pixels = {0xA0};
    const std::string grey = folder.file("bits.png");
    imagetest::writeBytes(grey, imagetest::makePng(bits));
    ASSERT_EQ(readPngFile(grey.c_str(), image, false), 0);
    EXPECT_EQ(image.format, kPixelGray);
    EXPECT_EQ(row(image, 0), (Bytes{255, 0, 255, 0, 0, 0, 0, 0}));
    ASSERT_EQ(readPngFile(grey.c_str(), image, true), 0);
    EXPECT_EQ(image.format, kPixelL8);

    imagetest::PngFixture plain;
    plain.width = 9;
    plain.height = 7;
    for (int i = 0; i < plain.width * plain.height * 3; ++i)
        plain.pixels.push_back(static_cast<uint8_t>(i * 7));
    imagetest::PngFixture interlaced = plain;
    interlaced.interlaced = true;
    GImageBuffer a;
    GImageBuffer b;
    ASSERT_EQ(fromStream(imagetest::makePng(plain), a, readPngStream), 0);
    ASSERT_EQ(fromStream(imagetest::makePng(interlaced), b, readPngStream), 0);
    ASSERT_EQ(a.byteSize, b.byteSize);
    EXPECT_EQ(Bytes(a.pixels, a.pixels + a.byteSize), Bytes(b.pixels, b.pixels + b.byteSize));
    EXPECT_EQ(row(a, 6), Bytes(plain.pixels.begin(), plain.pixels.begin() + 27));
}

TEST_F(ImageReaders, JpegFilesAndStreams)
{
    const Bytes greyPixels = {0, 255, 255, 0};
    const Bytes grey = imagetest::makeJpeg(2, 2, 1, greyPixels);
    const std::string greyPath = folder.file("grey.jpg");
    imagetest::writeBytes(greyPath, grey);
    GImageBuffer image;
    std::FILE* file = std::fopen(greyPath.c_str(), "rb");
    ASSERT_EQ(readJpegFile(image, file, true), 1);
    std::fclose(file);
    EXPECT_EQ(image.format, kPixelGray);
    EXPECT_LT(row(image, 1)[0], 20);  // the file's top-left black pixel is in the last row
    EXPECT_EQ(readJpegFile(image, nullptr, false), -6);

    Bytes colour;
    for (int i = 0; i < 16 * 16; ++i)
        colour.insert(colour.end(), {200, 30, 40});
    const std::wstring colourPath = save("colour.jpg", imagetest::makeJpeg(16, 16, 3, colour));
    GImageLoadOptions options;
    options.toDeviceFormat = 1;
    file = std::fopen(folder.file("colour.jpg").c_str(), "rb");
    ASSERT_EQ(readJpegFile(image, file, true), 1);
    std::fclose(file);
    EXPECT_EQ(image.format, kPixelBGRX);
    for (int32_t i = 3; i < image.byteSize; i += 4)
        ASSERT_EQ(image.pixels[i], 0xFF);
    EXPECT_NEAR(image.pixels[2], 200, 4);  // red is the third byte
    EXPECT_EQ(decodeImageFile(kImageTypeJpeg, colourPath.c_str(), image, 0), 1);
    EXPECT_EQ(image.format, kPixelRGB);

    // A stream cut in the middle of the scan still fills the whole buffer.
    Bytes gradient;
    for (int i = 0; i < 64 * 64 * 3; ++i)
        gradient.push_back(static_cast<uint8_t>(i * 13 % 251));
    Bytes cut = imagetest::makeJpeg(64, 64, 3, gradient);
    const Bytes startOfScan = {0xFF, 0xDA};
    const auto scan = std::search(cut.begin(), cut.end(), startOfScan.begin(), startOfScan.end());
    ASSERT_NE(scan, cut.end());
    cut.resize(static_cast<size_t>(scan - cut.begin()) + (cut.end() - scan) / 2);
    GImageBuffer partial;
    EXPECT_EQ(fromStream(cut, partial, readJpegStream), 0);
    EXPECT_EQ(partial.width, 64);
    EXPECT_EQ(partial.format, kPixelRGB);
    EXPECT_EQ(fromStream({}, partial, readJpegStream), -5);
}

TEST_F(ImageReaders, TiffStripsAndTheRgbaInterface)
{
    imagetest::TiffFixture rgb;
    rgb.samples = 3;
    rgb.photometric = PHOTOMETRIC_RGB;
    rgb.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    imagetest::writeTiff(folder.file("rgb.tif"), rgb);
    GImageBuffer image;
    ASSERT_GE(decodeImageFile(kImageTypeTiff, folder.wide("rgb.tif").c_str(), image, 0), 0);
    EXPECT_EQ(image.format, 33);
    EXPECT_EQ(row(image, 1), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));

    imagetest::TiffFixture rgba = rgb;
    rgba.samples = 4;
    rgba.extraAlpha = true;
    rgba.pixels = {1, 2, 3, 128, 4, 5, 6, 255, 7, 8, 9, 0, 10, 11, 12, 255};
    imagetest::writeTiff(folder.file("rgba.tif"), rgba);
    ASSERT_GE(decodeImageFile(kImageTypeTiff, folder.wide("rgba.tif").c_str(), image, 0), 0);
    EXPECT_EQ(image.format, kPixelA8B8G8R8);

    // Grey strips: one row a strip is written bottom-first; larger strips are flipped afterwards, and a last
    // strip that holds fewer rows than its neighbours writes only those.
    struct Case {
        uint32_t rowsPerStrip;
        bool flip;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        imagetest::TiffFixture grey;
        grey.width = 2;
        grey.height = 3;
        grey.rowsPerStrip = c.rowsPerStrip;
        grey.pixels = {1, 2, 3, 4, 5, 6};
        imagetest::writeTiff(folder.file("grey.tif"), grey);
        bool flipNeeded = false;
        GImageBuffer strips;
        ASSERT_EQ(readTiffFile(folder.wide("grey.tif").c_str(), strips, flipNeeded), 0);
        EXPECT_EQ(flipNeeded, c.flip);
        EXPECT_EQ(strips.format, kPixelL8);
        ASSERT_GE(decodeImageFile(kImageTypeTiff, folder.wide("grey.tif").c_str(), strips, 0), 0);
        EXPECT_EQ(row(strips, 0), (Bytes{5, 6})) << c.rowsPerStrip;
        EXPECT_EQ(row(strips, 2), (Bytes{1, 2})) << c.rowsPerStrip;
    }
}

TEST_F(ImageReaders, Jpeg2000FilesAndStreams)
{
    const Bytes pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    imagetest::writeJpeg2000(folder.file("four.jp2"), 2, 2, 4, pixels, true);
    GImageBuffer image;
    image.loadFlags = 0;
    ASSERT_EQ(readJpeg2000File(folder.wide("four.jp2").c_str(), image, false), 0);
    EXPECT_EQ(image.format, kPixelBGRA);
    EXPECT_EQ(row(image, 1), (Bytes{30, 20, 10, 40, 70, 60, 50, 80}));
    ASSERT_EQ(readJpeg2000File(folder.wide("four.jp2").c_str(), image, true), 0);
    EXPECT_EQ(image.format, kPixelA8R8G8B8);
    const Bytes file = imagetest::readBytes(folder.file("four.jp2"));
    GImageBuffer streamed;
    streamed.loadFlags = 0;
    ASSERT_EQ(fromStream(file, streamed, j2kStream), 0);
    EXPECT_EQ(streamed.format, kPixelRGBA);
    EXPECT_EQ(row(streamed, 0), (Bytes{90, 100, 110, 120, 130, 140, 150, 160}));

    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    imagetest::writeJpeg2000(folder.file("three.j2k"), 2, 2, 3, rgb, false);
    GImageBuffer three;
    three.loadFlags = kLoadJpeg2000Bgrx;
    ASSERT_EQ(decodeImageFile(kImageTypeJ2k, folder.wide("three.j2k").c_str(), three, 0), 0);
    EXPECT_EQ(three.format, kPixelBGRX);
    EXPECT_EQ(row(three, 1), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));

    // The header reads, the code stream behind it is damaged.
    Bytes damaged = imagetest::readBytes(folder.file("three.j2k"));
    const Bytes startOfData = {0xFF, 0x93};
    const auto data = std::search(damaged.begin(), damaged.end(), startOfData.begin(), startOfData.end());
    ASSERT_NE(data, damaged.end());
    damaged.erase(data + 2, damaged.end());
    std::string text;
    GImageBuffer broken;
    EXPECT_EQ(readJpeg2000File(save("cut.j2k", damaged).c_str(), broken, false, &text), -5);
    EXPECT_FALSE(text.empty());
    text.clear();
    auto* stream = new MemoryStream(damaged);
    EXPECT_EQ(readJpeg2000Stream(stream, broken, &text), -5);
    stream->Release();
    EXPECT_FALSE(text.empty());

    Bytes header = file;
    header.resize(40);
    EXPECT_EQ(readJpeg2000File(save("header.jp2", header).c_str(), broken, false), -6);
    EXPECT_EQ(fromStream(header, broken, j2kStream), -1);
}

// Sizes from headers go through the buffer's capped allocation: no reader writes rows into memory that
// was refused, and each answers a negative code.
TEST_F(ImageReaders, RefusedAllocationsEndEveryReaderCleanly)
{
    Bytes colour(16 * 16 * 3, 90);
    imagetest::PngFixture png;
    png.width = png.height = 16;
    png.pixels = colour;
    const Bytes pngBytes = imagetest::makePng(png);
    const Bytes jpegBytes = imagetest::makeJpeg(16, 16, 3, colour);
    imagetest::writeJpeg2000(folder.file("capped.jp2"), 16, 16, 3, colour, true);
    imagetest::TiffFixture tiff;
    tiff.width = tiff.height = 16;
    tiff.samples = 3;
    tiff.photometric = PHOTOMETRIC_RGB;
    tiff.pixels = colour;
    imagetest::writeTiff(folder.file("capped.tif"), tiff);
    const std::string ppm = "P6\n16 16\n255\n" + std::string(colour.begin(), colour.end());
    struct Case {
        int32_t type;
        std::wstring path;
        int32_t want;
    };
    const Case cases[] = {
        {kImageTypePng, save("capped.png", pngBytes), -2},
        {kImageTypeJpeg, save("capped.jpg", jpegBytes), -5},
        {kImageTypeJp2, folder.wide("capped.jp2"), -2},
        {kImageTypeTiff, folder.wide("capped.tif"), -2},
        {kImageTypePpm, save("capped.ppm", Bytes(ppm.begin(), ppm.end())), -2},
    };
    for (const Case& c : cases) {
        GImageBuffer image;
        image.allocationCap = 100;
        EXPECT_EQ(decodeImageFile(c.type, c.path.c_str(), image, 0), c.want) << c.type;
        EXPECT_EQ(image.pixels, nullptr) << c.type;
    }
    const auto capped = [](const Bytes& bytes, int32_t (*reader)(IStream*, GImageBuffer&)) {
        GImageBuffer image;
        image.allocationCap = 100;
        const int32_t result = fromStream(bytes, image, reader);
        EXPECT_EQ(image.pixels, nullptr);
        return result;
    };
    EXPECT_EQ(capped(pngBytes, readPngStream), -2);
    EXPECT_EQ(capped(jpegBytes, readJpegStream), -2);
    EXPECT_EQ(capped(imagetest::readBytes(folder.file("capped.jp2")), j2kStream), -1);

    // A header that claims far more than the file holds.
    Bytes lying = pngBytes;
    const Bytes huge = {0x00, 0x01, 0x00, 0x00};  // 65536 a side, behind the IHDR tag at offset 12
    std::copy(huge.begin(), huge.end(), lying.begin() + 16);
    std::copy(huge.begin(), huge.end(), lying.begin() + 20);
    GImageBuffer image;
    EXPECT_LT(fromStream(lying, image, readPngStream), 0);
}

TEST_F(ImageReaders, GreyTiffDepthsAndJpeg2000ComponentCounts)
{
    struct TiffCase {
        uint16_t samples;
        uint16_t bits;
        int32_t want;
    };
    for (const TiffCase c : {TiffCase{1, 16, kPixelL16}, TiffCase{2, 8, kPixelA8L8}, TiffCase{2, 16, 34}}) {
        imagetest::TiffFixture grey;
        grey.samples = c.samples;
        grey.bits = c.bits;
        grey.pixels = Bytes(2 * 2 * c.samples * (c.bits / 8u), 7);
        imagetest::writeTiff(folder.file("depth.tif"), grey);
        GImageBuffer image;
        ASSERT_GE(decodeImageFile(kImageTypeTiff, folder.wide("depth.tif").c_str(), image, 0), 0) << c.bits;
        EXPECT_EQ(image.format, c.want) << c.samples << " " << c.bits;
        EXPECT_TRUE(image.greyFlag);
    }

    struct J2kCase {
        int components;
        bool deviceLayout;
        int32_t want;
    };
    const J2kCase j2kCases[] = {{1, false, kPixelGray}, {1, true, kPixelL8}, {2, false, kPixelGrayAlpha},
                                {3, false, kPixelRGB}, {3, true, kPixelBGRX}};
    for (const J2kCase& c : j2kCases) {
        Bytes pixels;
        for (int i = 0; i < 4 * c.components; ++i)
            pixels.push_back(static_cast<uint8_t>(i * 10 + 5));
        imagetest::writeJpeg2000(folder.file("count.j2k"), 2, 2, c.components, pixels, false);
        GImageBuffer image;
        image.loadFlags = 0;
        ASSERT_EQ(readJpeg2000File(folder.wide("count.j2k").c_str(), image, c.deviceLayout), 0) << c.components;
        EXPECT_EQ(image.format, c.want) << c.components << " " << c.deviceLayout;
        // The top-left pixel's first component is in the last row.
        const uint8_t first = row(image, 1)[c.want == kPixelBGRX ? 2 : 0];
        EXPECT_EQ(first, 5) << c.components;
    }
}

// Files the corpus holds damaged: a PNG whose image data is cut short, and two JPEGs whose scan data runs
// into a bogus marker. A library error inside the data is a decoder error.
const std::set<std::string> kDamaged = {"4_color.png", "burnedWood.jpg", "burnedWoodBump.jpg"};

TEST_F(ImageReaders, CorpusPngAndJpegFilesDecode)
{
    if (!testsupport::corpusPresent())
        GTEST_SKIP() << "no corpus";
    int32_t decoded = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testsupport::corpusFolder())) {
        if (!entry.is_regular_file())
            continue;
        const std::string extension = entry.path().extension().string();
        const int32_t type = extension == ".png" ? kImageTypePng
                             : extension == ".jpg" || extension == ".jpeg" ? kImageTypeJpeg
                                                                           : 0;
        if (type == 0)
            continue;
        GImageBuffer image;
        const int32_t result = decodeImageFile(type, entry.path().wstring().c_str(), image, 0);
        if (kDamaged.count(entry.path().filename().string()) != 0) {
            EXPECT_EQ(result, -5) << entry.path();
            continue;
        }
        if (entry.file_size() == 0) {
            EXPECT_EQ(result, -5) << entry.path();
            continue;
        }
        EXPECT_GE(result, 0) << entry.path();
        EXPECT_NE(image.pixels, nullptr) << entry.path();
        ++decoded;
    }
    EXPECT_GT(decoded, 0);
}

// Truncated and random files end in a negative code, except where a reader fills what it can: a JPEG cut
// after its start (a whole buffer) and grey TIFF strips (the rows that decoded).
TEST_F(ImageReaders, TruncatedAndRandomInputFailsCleanly)
{
    Bytes colour;
    for (int i = 0; i < 8 * 8 * 3; ++i)
        colour.push_back(static_cast<uint8_t>(i));
    imagetest::PngFixture png;
    png.width = png.height = 8;
    png.pixels = colour;
    imagetest::TiffFixture tiff;
    tiff.width = tiff.height = 8;
    tiff.samples = 3;
    tiff.photometric = PHOTOMETRIC_RGB;
    tiff.pixels = colour;
    imagetest::writeTiff(folder.file("whole.tif"), tiff);
    imagetest::writeJpeg2000(folder.file("whole.jp2"), 8, 8, 3, colour, true);
    struct Format {
        int32_t type;
        Bytes whole;
        bool completesWhenCut;
    };
    const std::vector<Format> formats = {
        {kImageTypePng, imagetest::makePng(png), false},
        {kImageTypeJpeg, imagetest::makeJpeg(8, 8, 3, colour), true},
        {kImageTypeJpeg, imagetest::makeJpeg(8, 8, 3, colour, true), true},
        {kImageTypeTiff, imagetest::readBytes(folder.file("whole.tif")), false},
        {kImageTypeJp2, imagetest::readBytes(folder.file("whole.jp2")), false},
    };
    std::mt19937 random(7);
    for (const Format& format : formats) {
        ASSERT_FALSE(format.whole.empty());
        for (size_t length : {size_t{0}, size_t{1}, size_t{8}, format.whole.size() / 3, format.whole.size() - 1}) {
            const Bytes cut(format.whole.begin(), format.whole.begin() + static_cast<std::ptrdiff_t>(length));
            const std::wstring path = save("cut", cut);
            GImageBuffer image;
            const int32_t result = decodeImageFile(format.type, path.c_str(), image, 0);
            if (result >= 0) {
                EXPECT_TRUE(format.completesWhenCut || format.type == kImageTypeTiff) << format.type << " " << length;
                EXPECT_NE(image.pixels, nullptr);
            }
            GImageBuffer streamed;
            streamed.loadFlags = 0;
            if (format.type == kImageTypePng) {
                EXPECT_LT(fromStream(cut, streamed, readPngStream), 0) << length;
            } else if (format.type == kImageTypeJp2 && length < format.whole.size() / 2) {
                EXPECT_LT(fromStream(cut, streamed, j2kStream), 0) << length;
            } else if (format.type == kImageTypeJpeg && length < 8) {
                EXPECT_LT(fromStream(cut, streamed, readJpegStream), 0) << length;
            }
        }
        for (int trial = 0; trial < 20; ++trial) {
            Bytes noisy = format.whole;
            for (int flips = 0; flips < 6; ++flips)
                noisy[random() % noisy.size()] = static_cast<uint8_t>(random());
            const std::wstring path = save("noisy", noisy);
            GImageBuffer image;
            image.loadFlags = 0;
            decodeImageFile(format.type, path.c_str(), image, 1);
            GImageBuffer streamed;
            streamed.loadFlags = 0;
            fromStream(noisy, streamed, readPngStream);
            fromStream(noisy, streamed, readJpegStream);
            fromStream(noisy, streamed, j2kStream);
        }
    }
    Bytes noise(600);
    for (auto& byte : noise)
        byte = static_cast<uint8_t>(random());
    const std::wstring path = save("noise", noise);
    for (int32_t type : {kImageTypePng, kImageTypeJpeg, kImageTypeJp2, kImageTypePpm, kImageTypeTiff}) {
        GImageBuffer image;
        EXPECT_LT(decodeImageFile(type, path.c_str(), image, 0), 0) << type;
    }
}

}  // namespace
