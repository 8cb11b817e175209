#include "media/image/GImageFile.h"

#include "io/GTextEncoding.h"
#include "media/image/CDX9ImageReader.h"
#include "media/image/GImageFileRef.h"
#include "media/image/GImageLoad.h"

#include "ImageFixtures.h"
#include "support/FolderTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace imagetest;

namespace {

// A counted object that stands in for device objects.
struct CountedUnknown : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    uint32_t count = 1;
};

Bytes redGreenPng()
{
    PngFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.pixels = {255, 0, 0, 0, 255, 0};
    return makePng(fixture);
}

class ImageFileTest : public foldertest::CacheFolderTest {
protected:
    ImageFileTest() : CacheFolderTest("telvora-imagefile") {}

    void SetUp() override
    {
        CacheFolderTest::SetUp();
        addAllowedLocalRoot(utf8ToStdWide(base_).c_str());
    }

    // A loaded image file over a local file of the given bytes.
    GFileHolder localFile(const std::string& name, const Bytes& bytes, int32_t type)
    {
        writeBytes(path(name), bytes);
        auto* file = new GImageFile;
        GFileHolder holder(file);
        file->localPath = wide(name).c_str();
        file->type = type;
        file->loadState = kLoadStateLoaded;
        return holder;
    }

    // The red-green PNG as a data URL, read as a stream.
    static GFileHolder streamedPng(const GImageLoadOptions* options)
    {
        const Bytes png = redGreenPng();
        std::wstring text(static_cast<size_t>(base64EncodedLength(static_cast<int32_t>(png.size()))), L'\0');
        int32_t written = 0;
        base64Encode(png.data(), static_cast<int32_t>(png.size()), text.data(), &written);
        text.resize(static_cast<size_t>(written));
        auto* file = new GImageFile(options);
        GFileHolder holder(file);
        file->url = (L"data:image/png;base64," + text).c_str();
        file->flags |= kFileNoContent;
        file->type = kImageTypePng;
        file->loadState = kLoadStateLoaded;
        return holder;
    }

    static GImageFile& image(const GFileHolder& holder) { return *static_cast<GImageFile*>(holder.get()); }
};

TEST_F(ImageFileTest, LocalPngDecodesThroughLoadFileAndStreamPngThroughTheStreamReader)
{
    GFileHolder local = localFile("a.png", redGreenPng(), kImageTypePng);
    ASSERT_TRUE(image(local).decode(nullptr));
    EXPECT_EQ(image(local).decodeResult, 0);
    EXPECT_EQ(image(local).image.width, 2);
    EXPECT_EQ(image(local).image.sourceWidth, 2);  // loadFile records the decoded size
    EXPECT_FALSE(image(local).image.sourceStream);

    GFileHolder streamed = streamedPng(nullptr);
    GImageFile* file = &image(streamed);
    ASSERT_TRUE(file->decode(nullptr));
    EXPECT_GE(file->decodeResult, 0);
    EXPECT_EQ(file->image.width, 2);
    EXPECT_TRUE(file->image.sourceStream);    // the stream reader read it
    EXPECT_EQ(file->image.sourceWidth, -1);   // and loadFile did not
    EXPECT_TRUE(file->localPath.isEmpty());   // without a temporary copy
}

TEST_F(ImageFileTest, StreamOfATypeWithoutStreamReaderGoesThroughATemporaryCopy)
{
    const std::string ppm = "P6\n1 1\n255\n\x10\x20\x30";
    const Bytes bytes(ppm.begin(), ppm.end());
    std::wstring text(static_cast<size_t>(base64EncodedLength(static_cast<int32_t>(bytes.size()))), L'\0');
    int32_t written = 0;
    ASSERT_TRUE(base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text.data(), &written));
    text.resize(static_cast<size_t>(written));
    auto* file = new GImageFile;
    GFileHolder holder(file);
    file->url = (L"data:image/x-portable-pixmap;base64," + text).c_str();
    file->flags |= kFileNoContent;
    file->type = kImageTypePpm;
    file->loadState = kLoadStateLoaded;
    ASSERT_TRUE(file->decode(nullptr));
    EXPECT_FALSE(file->localPath.isEmpty());
    EXPECT_EQ(file->image.width, 1);
}

TEST_F(ImageFileTest, TypesWithoutDecoderSucceedWith9999)
{
    GFileHolder dds = localFile("a.dds", Bytes(128, 0), 42);
    EXPECT_TRUE(image(dds).decode(nullptr));
    EXPECT_EQ(image(dds).decodeResult, kDecodeNoDecoder);
    EXPECT_EQ(image(dds).image.pixels, nullptr);
}

TEST_F(ImageFileTest, BrokenImageInTheWorkerStepLeavesStateUnreadable)
{
    GFileHolder broken = localFile("broken.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}, kImageTypePng);
    image(broken).readContent();
    EXPECT_EQ(image(broken).loadState, kLoadStateUnreadable);
    EXPECT_LT(image(broken).decodeResult, 0);

    GFileHolder good = localFile("good.png", redGreenPng(), kImageTypePng);
    image(good).readContent();
    EXPECT_EQ(image(good).loadState, kLoadStateLoaded);
    image(good).readContent();  // decoded once only
    EXPECT_EQ(image(good).decoded, 1);
}

TEST_F(ImageFileTest, WorkerStepLoadsAFileNotYetLoadedAndDecodesIt)
{
    writeBytes(path("w.png"), redGreenPng());
    auto* file = new GImageFile;
    GFileHolder holder(file);
    file->setUrl(wide("w.png").c_str());
    file->loadState = kLoadStateUrlSet;
    EXPECT_GE(file->readContent(), 0);
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
    EXPECT_EQ(file->decoded, 1);
    EXPECT_EQ(file->image.width, 2);
}

TEST_F(ImageFileTest, FilesOutsideTheAllowedRootsAreNotDecoded)
{
    GFileHolder outside = localFile("a.png", redGreenPng(), kImageTypePng);
    resetAllowedLocalRoots();
    EXPECT_FALSE(image(outside).decode(nullptr));
    EXPECT_EQ(image(outside).image.pixels, nullptr);
}

TEST(ImageFileMatch, UrlFilesMatchByOwnerAndUrlLessFilesByLocalPath)
{
    int sceneA = 0;
    int sceneB = 0;
    int browser = 0;
    auto make = [](const wchar_t* url, const wchar_t* local, const void* scene, const void* owner) {
        auto* file = new GImageFile;
        file->url = url;
        file->localPath = local;
        file->setOwners(scene, owner);
        return GFileHolder(file);
    };
    GFileHolder inA = make(L"http://h/a.png", L"", &sceneA, &browser);
    GFileHolder inA2 = make(L"http://h/a.png", L"", &sceneA, nullptr);
    GFileHolder inB = make(L"http://h/a.png", L"", &sceneB, &browser);
    GFileHolder byBrowser = make(L"http://h/a.png", L"", nullptr, &browser);
    GFileHolder unowned = make(L"http://h/a.png", L"", nullptr, nullptr);
    GFileHolder localA = make(L"", L"/x/a.png", &sceneA, nullptr);
    GFileHolder localB = make(L"", L"/x/a.png", &sceneB, &browser);
    GFileHolder localOther = make(L"", L"/x/b.png", &sceneA, nullptr);
    GFileHolder plain(new GFile);
    plain->url = L"http://h/a.png";

    EXPECT_TRUE(inA->sameFileAs(inA2.get()));
    EXPECT_FALSE(inA->sameFileAs(inB.get()));
    EXPECT_TRUE(byBrowser->sameFileAs(inB.get()));
    EXPECT_TRUE(unowned->sameFileAs(inB.get()));
    EXPECT_TRUE(localA->sameFileAs(localB.get()));
    EXPECT_FALSE(localA->sameFileAs(localOther.get()));
    EXPECT_FALSE(unowned->sameFileAs(plain.get()));  // the other must be an image file
}

TEST_F(ImageFileTest, FilesWithOtherDecodeOptionsAreNotSharedAndEachDecodesWithItsOwn)
{
    GImageLoadOptions small;
    small.maxWidth = small.maxHeight = 1;
    GImageLoadOptions same = small;
    GImageLoadOptions large;
    GFileHolder a(new GImageFile(&small));
    GFileHolder b(new GImageFile(&same));
    GFileHolder c(new GImageFile(&large));
    GFileHolder none(new GImageFile);
    for (GFile* file : {a.get(), b.get(), c.get(), none.get()})
        file->url = L"http://h/a.png";
    EXPECT_TRUE(a->sameFileAs(b.get()));
    EXPECT_FALSE(a->sameFileAs(c.get()));
    EXPECT_FALSE(c->sameFileAs(none.get()));

    // The file keeps its own copy: the requester's record may change or go.
    GImageFileRef ref(&small);
    small.maxWidth = small.maxHeight = 1024;
    GFileHolder file = localFile("a.png", redGreenPng(), kImageTypePng);
    GFileHolder own(ref.createFile());
    own->localPath = file->localPath;
    own->type = kImageTypePng;
    own->loadState = kLoadStateLoaded;
    ASSERT_TRUE(image(own).decode(nullptr));
    EXPECT_EQ(image(own).image.width, 1);
    GFileHolder streamed = streamedPng(&same);
    ASSERT_TRUE(image(streamed).decode(nullptr));
    EXPECT_TRUE(image(streamed).image.sourceStream);
    EXPECT_EQ(image(streamed).image.width, 1);
}

TEST_F(ImageFileTest, ReferenceDecodesOnDemandAndHandsOutTheImageOnlyWhenDecoded)
{
    GImageFileRef empty;
    EXPECT_EQ(empty.getState(), 0);
    EXPECT_EQ(empty.getImage(), nullptr);

    GImageFileRef ref;
    GFileHolder file = localFile("a.png", redGreenPng(), kImageTypePng);
    ref.setFile(file.get());
    EXPECT_EQ(ref.getImage(), nullptr);
    EXPECT_EQ(ref.getState(), kLoadStateLoaded);
    GImageBuffer* decoded = ref.getImage();
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width, 2);

    CountedUnknown texture;
    decoded->deviceTexture.assign(&texture);
    image(file).releaseDeviceObjects(0);
    EXPECT_EQ(texture.count, 1u);
    image(file).freeImage();
    EXPECT_EQ(ref.getImage(), nullptr);
    EXPECT_EQ(decoded->pixels, nullptr);

    ref.release();
    EXPECT_EQ(ref.getState(), 0);
    EXPECT_EQ(ref.imageFile(), nullptr);
}

TEST_F(ImageFileTest, StartLoadOpensALocalFileThatTheReferenceThenDecodes)
{
    writeBytes(path("a.png"), redGreenPng());
    GImageFileRef ref;
    const GBaseUrl base((utf8ToStdWide(base_) + L"/").c_str());
    EXPECT_EQ(ref.startLoad(base, L"a.png", kFileReportErrors, 0, L"ImageTexture", 0, nullptr, nullptr),
              kLoadStateLoaded);
    ASSERT_NE(ref.imageFile(), nullptr);
    EXPECT_EQ(ref.fileType(), kImageTypePng);
    EXPECT_FALSE(ref.localFile().isEmpty());
    EXPECT_EQ(ref.getImage(), nullptr);
    EXPECT_EQ(ref.getState(), kLoadStateLoaded);
    ASSERT_NE(ref.getImage(), nullptr);
    EXPECT_EQ(ref.getImage()->height, 1);
    ref.release();
    EXPECT_EQ(ref.getLoadState(), 0);
    EXPECT_EQ(ref.imageFile(), nullptr);
}

TEST(ImageFileRef, CreatedFilesCarryOptionsReaderAndOwners)
{
    GImageLoadOptions options;
    CDX9ImageReader reader;
    int scene = 0;
    GImageFileRef ref(&options, &reader);
    ref.setOwners(&scene, nullptr);
    GFileHolder created(ref.createFile());
    auto& file = static_cast<GImageFile&>(*created);
    EXPECT_EQ(file.loadOptions, options);
    EXPECT_EQ(file.reader, &reader);
    EXPECT_EQ(file.ownerScene, &scene);
    EXPECT_EQ(file.decodeResult, kDecodeNotTried);
    EXPECT_EQ(file.deviceResult, 1);
}

TEST(ImageFileUrls, NoCacheMarkersAnywhere)
{
    const struct {
        const wchar_t* url;
        bool noCache;
    } cases[] = {
        {L"http://h/cgi-bin/img?a=1", true},
        {L"http://h/x/no_cache/a.png", true},
        {L"/cgi-bin/", true},
        {L"http://h/cgi-bin", false},
        {L"http://h/no_cache.png", false},
        {L"http://h/CGI-BIN/a.png", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNoCacheUrl(c.url), c.noCache) << std::wstring(c.url).size();
    EXPECT_FALSE(isNoCacheUrl(nullptr));
}

}  // namespace
