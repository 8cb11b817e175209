#include "media/image/CDX9ImageReader.h"

#include "media/image/GImageBuffer.h"
#include "media/image/GImageFile.h"
#include "media/image/GImageLoad.h"

#include "ImageFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

struct Counted : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    uint32_t count = 1;
};

TEST(ImageReader, OnAnOpenGlDeviceThereIsNoReaderAndNoDeviceWork)
{
    CDX9ImageReader reader;
    EXPECT_EQ(reader.mipLevels, -3);
    EXPECT_EQ(reader.releaseWithDevice, 1);
    GImageReaderSettings settings;
    ASSERT_TRUE(settings.set(L"Performance.useDX9ImageReader", 1));
    setUpImageReader(reader, settings, false, true);
    EXPECT_EQ(reader.pool, kReaderPoolSystemMemory);
    EXPECT_EQ(imageReaderFor(reader, settings, true), nullptr);
    EXPECT_EQ(reader.init(nullptr), E_FAIL);

    GImageBuffer image;
    ComRef<IUnknown> texture;
    GDeviceImageInfo info;
    EXPECT_EQ(reader.createTextureFromImage(image, 0, 0, &info, texture), E_POINTER);
    EXPECT_EQ(createDeviceTexture(reader, image, 0, 0), E_POINTER);
    EXPECT_FALSE(image.deviceTexture);
}

TEST(ImageReader, InitKeepsTheObjectAndReleaseDropsIt)
{
    Counted direct3D;
    {
        CDX9ImageReader reader;
        EXPECT_TRUE(FAILED(reader.init(&direct3D)));  // no device can be made here
        EXPECT_EQ(direct3D.count, 2u);
        EXPECT_FALSE(reader.hasDevice());
        reader.release();
        EXPECT_EQ(direct3D.count, 1u);
        reader.init(&direct3D);
    }
    EXPECT_EQ(direct3D.count, 1u);
}

TEST(ImageReader, SettingsAndOptionsCountAsOnAboveZero)
{
    GImageReaderSettings settings;
    EXPECT_TRUE(settings.set(L"Performance.useDX9ImageReaderPNG", 1));
    EXPECT_TRUE(settings.set(L"useDX9ImageReaderJPG", 2));
    EXPECT_TRUE(settings.set(L"useDX9PoolDefault", 1));
    EXPECT_TRUE(settings.usePng && settings.useJpeg && settings.poolDefault);
    EXPECT_TRUE(settings.set(L"useDX9PoolDefault", 0));
    EXPECT_TRUE(settings.set(L"useDX9ImageReaderJPG", -1));
    EXPECT_FALSE(settings.poolDefault || settings.useJpeg);
    EXPECT_FALSE(settings.set(L"Performance.useDX9", 1));
    EXPECT_FALSE(settings.set(L"Other.useDX9ImageReader", 1));
    EXPECT_FALSE(settings.useReader);

    CDX9ImageReader reader;
    settings.usePng = true;
    settings.poolDefault = true;
    setUpImageReader(reader, settings, true, true);
    EXPECT_EQ(reader.usePng, 1);
    EXPECT_EQ(reader.pool, kReaderPoolDefault);
    EXPECT_EQ(reader.mipLevels, -1);
    setUpImageReader(reader, settings, true, false);
    EXPECT_EQ(reader.mipLevels, 1);
}

TEST(ImageReader, ThumbnailSizesAndCrops)
{
    const struct {
        int32_t targetWidth, targetHeight;
        GThumbnailGeometry expected;
    } cases[] = {
        {160, 0, {160, 120, 0, 0, 1024, 768}},
        // s = 160/768 by the height branch; 213 is cropped to 160 by (213 - 160) x 0.5 / s on the left.
        {160, 160, {160, 160, 127, 0, 895, 768}},
        {0, 0, {341, 256, 0, 0, 1024, 768}},
        {0, 96, {128, 96, 0, 0, 1024, 768}},
        // s = 160/1024 gives 120 rows; 100 of them are kept, cropped by 10 / s on the top.
        {160, 100, {160, 100, 0, 64, 1024, 704}},
    };
    for (const auto& c : cases) {
        const GThumbnailGeometry g = thumbnailGeometry(1024, 768, c.targetWidth, c.targetHeight);
        SCOPED_TRACE(testing::Message() << c.targetWidth << " x " << c.targetHeight);
        EXPECT_EQ(g.width, c.expected.width);
        EXPECT_EQ(g.height, c.expected.height);
        EXPECT_EQ(g.left, c.expected.left);
        EXPECT_EQ(g.top, c.expected.top);
        EXPECT_EQ(g.right, c.expected.right);
        EXPECT_EQ(g.bottom, c.expected.bottom);
    }
}

TEST(ImageReader, DataUrlTextNamesWhatIsWritten)
{
    EXPECT_EQ(dataUrlText(41, {1, 2, 3, 4}), L"data:image/png;base64,AQIDBA==");
    EXPECT_EQ(dataUrlText(32, {1, 2, 3}), L"data:image/jpeg;base64,AQID");
    EXPECT_EQ(dataUrlText(37, {}), L"data:image/bmp;base64,");
    EXPECT_STREQ(dataUrlImageName(46), "bmp");
    EXPECT_STREQ(dataUrlImageName(42), "dds");
}

// A reader with a device whose loads are recorded: which files go to it, and what its failures become.
class RecordingReader : public CDX9ImageReader {
public:
    HRESULT loadTextureFromFile(GImageBuffer&, const wchar_t*, IStream*, uint32_t, int32_t,
                                const GImageLoadOptions*) override
    {
        ++loads;
        return loadResult;
    }
    HRESULT createTextureFromImage(GImageBuffer&, uint32_t, int32_t, GDeviceImageInfo* info,
                                   ComRef<IUnknown>&) override
    {
        ++creations;
        info->width = 1;
        info->height = 1;
        return S_OK;
    }

    int loads = 0;
    int creations = 0;
    HRESULT loadResult = E_FAIL;
};

class ImageReaderFiles : public testing::Test {
protected:
    void SetUp() override
    {
        addAllowedLocalRoot(utf8ToStdWide(folder_.path()).c_str());
        imagetest::PngFixture fixture;
        fixture.width = 1;
        fixture.height = 1;
        fixture.pixels = {1, 2, 3};
        imagetest::writeBytes(folder_.file("a.png"), imagetest::makePng(fixture));
        reader.device.assign(&device_);
    }
    void TearDown() override
    {
        reader.device.reset();
        resetAllowedLocalRoots();
    }

    // Decodes a.png under the given type code; the file's decodeResult.
    int32_t decodeAs(int32_t type)
    {
        auto* file = new GImageFile(nullptr, &reader);
        GFileHolder holder(file);
        file->localPath = folder_.wide("a.png").c_str();
        file->type = type;
        file->decode(nullptr);
        return file->decodeResult;
    }

    RecordingReader reader;

private:
    testsupport::TempFolder folder_{"telvora-reader"};
    Counted device_;
};

TEST_F(ImageReaderFiles, ExcludedTypesAndSwitchedOffFormatsNeverGoThroughTheReader)
{
    const struct {
        int32_t type;
        uint8_t usePng;
        uint8_t useJpeg;
        bool throughReader;
    } cases[] = {
        {kImageTypePng, 1, 0, true}, {kImageTypePng, 0, 0, false}, {37, 1, 1, false},
        {kImageTypeTiff, 1, 1, false}, {kImageTypeJpegStereo, 1, 1, false}, {kImageTypeJpeg, 1, 0, false},
        {kImageTypeJpeg, 0, 1, true}, {kImageTypePpm, 0, 0, true}, {30, 1, 1, false},
    };
    for (const auto& c : cases) {
        reader.usePng = c.usePng;
        reader.useJpeg = c.useJpeg;
        reader.loads = 0;
        decodeAs(c.type);
        EXPECT_EQ(reader.loads, c.throughReader ? 1 : 0) << c.type;
    }
}

TEST_F(ImageReaderFiles, ReaderFailuresFallBackOnlyWhenTheyAreNotPlainFailures)
{
    reader.usePng = 1;
    reader.loadResult = E_FAIL;
    EXPECT_EQ(decodeAs(kImageTypePng), -1);
    reader.loadResult = E_OUTOFMEMORY;
    EXPECT_EQ(decodeAs(kImageTypePng), -2);
    reader.loadResult = E_NOTIMPL;
    EXPECT_EQ(decodeAs(kImageTypePng), 0);  // decoded by loadFile after all
    EXPECT_EQ(reader.creations, 0);
    reader.loadResult = S_OK;
    EXPECT_EQ(decodeAs(kImageTypePng), 0);

    reader.usePng = 0;  // the decoders, then a device texture from the pixels
    EXPECT_EQ(decodeAs(kImageTypePng), 0);
    EXPECT_EQ(reader.creations, 1);
}

}  // namespace
