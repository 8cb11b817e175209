#include "io/GFile.h"

#include "io/FileCache.h"
#include "io/GBufferedInputStream.h"
#include "io/GFileType.h"
#include "io/GUrl.h"
#include "platform/win32/CodePage.h"

#include "StreamTestSupport.h"
#include "support/FolderTestSupport.h"
#include "support/RecordingReporter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace streamtest;

namespace {

namespace fs = std::filesystem;

// A file class of its own, for the one-sided type match of sharing.
class DerivedFile : public GFile {
    RT_DECLARE_TYPE(DerivedFile);

protected:
    ~DerivedFile() override = default;
};

RT_DEFINE_TYPE(DerivedFile, GFile)

class GFileFixture : public foldertest::CacheFolderTest {
protected:
    GFileFixture() : CacheFolderTest("telvora-gfile") {}
};

class LimitContext : public GFileOwnerContext {
public:
    explicit LimitContext(int32_t kilobytes) : kilobytes_(kilobytes) {}
    int32_t largestContentKilobytes() const override { return kilobytes_; }

private:
    int32_t kilobytes_;
};

std::wstring wideText(const GString& s) { return s.text(); }

}  // namespace

TEST_F(GFileFixture, NewFileStartsUnreferencedAndInitial)
{
    GFile* file = new GFile;
    EXPECT_EQ(file->refCount(), 0);
    EXPECT_EQ(file->loadState, kLoadStateInitial);
    EXPECT_EQ(file->flags, kFileReportErrors);
    EXPECT_EQ(file->local, 1);
    EXPECT_FALSE(file->hasReadHandle());
    EXPECT_FALSE(file->isInFileList());
    EXPECT_EQ(file->AddRef(), 1u);
    EXPECT_EQ(file->release(), 0);  // destroyed
}

TEST_F(GFileFixture, QueryInterfaceAnswersTheBindingAndNegotiationParts)
{
    GFileHolder file(new GFile);
    void* part = nullptr;
    ASSERT_EQ(file->QueryInterface(IID_IUnknown, &part), S_OK);
    EXPECT_EQ(part, static_cast<IBindStatusCallback*>(file.get()));
    ASSERT_EQ(file->QueryInterface(IID_IBindStatusCallback, &part), S_OK);
    EXPECT_EQ(part, static_cast<IBindStatusCallback*>(file.get()));
    ASSERT_EQ(file->QueryInterface(IID_IHttpNegotiate, &part), S_OK);
    EXPECT_EQ(part, static_cast<IHttpNegotiate*>(file.get()));
    EXPECT_EQ(file->refCount(), 4);
    EXPECT_EQ(file->QueryInterface(IID_IStream, &part), E_NOINTERFACE);
    EXPECT_EQ(part, nullptr);
    // Releasing through any part drops a reference of the whole file.
    static_cast<IHttpNegotiate*>(file.get())->Release();
    static_cast<IBindStatusCallback*>(file.get())->Release();
    static_cast<IUnknown*>(static_cast<IBindStatusCallback*>(file.get()))->Release();
    EXPECT_EQ(file->refCount(), 1);
}

TEST_F(GFileFixture, FileListInsertsSecondAndMovesTheHeadOnDestruction)
{
    auto list = std::make_shared<GFileList>();
    GFile* a = new GFile;
    GFile* b = new GFile;
    GFile* c = new GFile;
    GFile* unlisted = new GFile;
    for (GFile* f : {a, b, c, unlisted}) {
        f->AddRef();
        if (f != unlisted)
            f->setFileList(list);
        f->addToFileList();
    }
    a->addToFileList();  // a second insertion changes nothing
    EXPECT_FALSE(unlisted->isInFileList());  // a file without a browser's list is shared with nobody
    ASSERT_EQ(list->first(GString()), a);
    EXPECT_EQ(a->nextFile(), c);
    EXPECT_EQ(c->nextFile(), b);
    EXPECT_EQ(b->nextFile(), nullptr);
    EXPECT_EQ(b->previousFile(), c);

    // A listed file keeps its list alive after the browser let it go.
    list.reset();
    const std::shared_ptr<GFileList> kept = c->fileList();
    a->release();
    EXPECT_EQ(kept->first(GString()), c);
    b->release();
    EXPECT_EQ(c->nextFile(), nullptr);
    c->release();
    EXPECT_EQ(kept->first(GString()), nullptr);
    unlisted->release();
}

TEST_F(GFileFixture, FileListFindsTheFilesOfOneUrlAndFollowsAListedFileToItsNewUrl)
{
    auto list = std::make_shared<GFileList>();
    const auto listed = [&list](const wchar_t* url) {
        GFileHolder file(new GFile);
        file->setUrl(url);
        file->setFileList(list);
        file->addToFileList();
        return file;
    };
    const auto candidate = [](const wchar_t* url) {
        GFileHolder file(new GFile);
        file->setUrl(url);
        return file;
    };
    std::vector<GFileHolder> others;
    for (int i = 0; i < 100; ++i)
        others.push_back(listed(GString::fromFormat(64, L"http://example.test/%d.mtl", i).text()));
    GFileHolder a = listed(L"http://example.test/a.png");
    GFileHolder b = listed(L"http://example.test/b.png");

    GFileHolder asked = candidate(L"http://example.test/a.png");
    GFileHolder shared = GFileHolder::adopt(list->findShared(*asked.get()));
    EXPECT_EQ(shared.get(), a.get());
    EXPECT_EQ(list->heldFiles(GString(L"http://example.test/b.png")).size(), 1u);
    EXPECT_EQ(list->heldFiles().size(), 102u);

    // A listed file given a new URL is found under it, and no longer under its old one.
    b->setUrl(L"http://example.test/c.png");
    GFileHolder askedC = candidate(L"http://example.test/c.png");
    EXPECT_EQ(GFileHolder::adopt(list->findShared(*askedC.get())).get(), b.get());
    EXPECT_TRUE(list->heldFiles(GString(L"http://example.test/b.png")).empty());
    EXPECT_EQ(list->first(GString(L"http://example.test/c.png")), b.get());

    // Destroyed files leave their URL's entry; the others stay found.
    b.reset();
    others.erase(others.begin(), others.begin() + 50);
    EXPECT_EQ(list->first(GString(L"http://example.test/c.png")), nullptr);
    EXPECT_EQ(list->heldFiles().size(), 51u);
    EXPECT_EQ(list->first(GString(L"http://example.test/70.mtl")), others[20].get());
}

// A session's file named by a URL is placed in the session's folder, where its page's copy goes, and makes
// no folder in the shared cache; a file of no session is placed in the shared cache.
TEST_F(GFileFixture, ASessionsRemoteFileIsPlacedInItsSessionsFolder)
{
    const GString session = FileCache::sessionFolder(L"abc-1");
    ASSERT_FALSE(session.isEmpty());
    GFileHolder file(new GFile);
    file->setSessionHandle(std::make_shared<GSessionHandle>(nullptr, nullptr, session, true));
    file->setUrl(L"http://example.test/deep/a.png");
    EXPECT_TRUE(wideStartsWith(file->localPath.text(), session.text())) << stringToUtf8(file->localPath);
    EXPECT_FALSE(fs::exists(path("cache/example.test")));

    GFileHolder shared(new GFile);
    shared->setUrl(L"http://example.test/deep/a.png");
    EXPECT_TRUE(wideStartsWith(shared->localPath.text(), FileCache::cacheFolder().text()));
    EXPECT_FALSE(wideStartsWith(shared->localPath.text(), session.text()));
}

TEST_F(GFileFixture, ReferenceCountIsSafeAcrossThreads)
{
    GFileHolder file(new GFile);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&file] {
            for (int i = 0; i < 2000; ++i) {
                GFileHolder extra(file.get());
                file->setLoadState(i % 10);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(file->refCount(), 1);
}

TEST_F(GFileFixture, SameFileAsNeedsUrlAndAOneSidedTypeMatch)
{
    auto make = [](GFile* f, const wchar_t* url, uint32_t flags) {
        f->url = url;
        f->flags = flags;
        return GFileHolder(f);
    };
    GFileHolder plain = make(new GFile, L"http://h/a.png", 1);
    GFileHolder image = make(new DerivedFile, L"http://h/a.png", 1);
    GFileHolder never = make(new GFile, L"http://h/a.png", 0x211);
    GFileHolder otherUrl = make(new GFile, L"http://h/A.png", 1);

    EXPECT_TRUE(plain->sameFileAs(plain.get()));
    EXPECT_TRUE(image->sameFileAs(plain.get()));   // a listed image serves a plain request
    EXPECT_FALSE(plain->sameFileAs(image.get()));  // but not the other way round
    EXPECT_FALSE(never->sameFileAs(plain.get()));
    EXPECT_TRUE(plain->sameFileAs(never.get()));
    EXPECT_FALSE(plain->sameFileAs(otherUrl.get()));
}

TEST_F(GFileFixture, CancelForgetsTheReporter)
{
    GFileHolder file(new GFile);
    testsupport::RecordingReporter recorder;
    file->setReporter(&recorder);
    EXPECT_EQ(file->cancel(), 0);
    EXPECT_EQ(file->reporter(), nullptr);
    EXPECT_EQ(file->cancelled.load(), 1);
}

TEST_F(GFileFixture, RemoteSchemesAreExactlyHttpHttpsFtp)
{
    GFileHolder file(new GFile);
    for (const wchar_t* s : {L"http", L"https", L"ftp"})
        EXPECT_TRUE(file->isRemoteScheme(s)) << s;
    for (const wchar_t* s : {L"HTTP", L"file", L"data", L"ftps", L""})
        EXPECT_FALSE(file->isRemoteScheme(s)) << s;
}

TEST_F(GFileFixture, AcceptsMimeTypeFollowsTheStoredAndMimeTypes)
{
    struct Case {
        int32_t stored;
        const wchar_t* storedMime;
        const wchar_t* mime;
        bool accepted;
        int32_t typeAfter;
    };
    const Case cases[] = {
        {0, L"", L"text/html", false, fileTypeCode(GFileType::Html)},
        {0, L"", L"*/*", false, 0},
        {fileTypeCode(GFileType::Vrml), L"", L"*/*", true, fileTypeCode(GFileType::Vrml)},
        {fileTypeCode(GFileType::Html), L"", L"*/*", false, fileTypeCode(GFileType::Html)},
        {0, L"", L"image/png", true, fileTypeCode(GFileType::Png)},
        {fileTypeCode(GFileType::Vrml), L"", L"application/x-gzip", true, fileTypeCode(GFileType::Vrml)},  // gzip keeps the name's type
        {fileTypeCode(GFileType::Vrml), L"text/plain", L"image/png", true, fileTypeCode(GFileType::Vrml)},
    };
    for (const Case& c : cases) {
        GFileHolder file(new GFile);
        file->type = c.stored;
        file->contentType = c.storedMime;
        EXPECT_EQ(file->acceptsMimeType(c.mime), c.accepted) << c.stored << " " << stdWideToUtf8(c.mime);
        EXPECT_EQ(file->type, c.typeAfter) << c.stored << " " << stdWideToUtf8(c.mime);
    }
}

TEST_F(GFileFixture, MimeRulesOfLoadAndDelivery)
{
    EXPECT_EQ(GFile::fileTypeForMimeOnLoad(L"", fileTypeCode(GFileType::Png)), fileTypeCode(GFileType::Png));
    EXPECT_EQ(GFile::fileTypeForMimeOnLoad(L"text/html", fileTypeCode(GFileType::Vrml)), fileTypeCode(GFileType::Vrml));
    EXPECT_EQ(GFile::fileTypeForMimeOnLoad(L"text/html", 0), fileTypeCode(GFileType::Html));
    EXPECT_EQ(GFile::fileTypeForMimeOnLoad(L"image/png", fileTypeCode(GFileType::Vrml)), fileTypeCode(GFileType::Png));
    EXPECT_EQ(GFile::fileTypeForMimeOnDelivery(L"image/png", fileTypeCode(GFileType::Vrml)), fileTypeCode(GFileType::Png));
    EXPECT_EQ(GFile::fileTypeForMimeOnDelivery(L"text/html", fileTypeCode(GFileType::Vrml)), fileTypeCode(GFileType::Vrml));
    EXPECT_EQ(GFile::fileTypeForMimeOnDelivery(L"text/html", 0), fileTypeCode(GFileType::Html));
}

TEST_F(GFileFixture, SetUrlSkipsBlanksAndKeepsTheFragment)
{
    GFileHolder file(new GFile);
    file->loadState = kLoadStateLoaded;
    EXPECT_EQ(file->setUrl(L"  http://h/a.wrl#vp"), 1);
    EXPECT_EQ(wideText(file->url), L"http://h/a.wrl");
    EXPECT_EQ(wideText(file->fragment), L"vp");
    EXPECT_EQ(wideText(file->remoteBaseUrl), L"http://h/");
    EXPECT_EQ(file->localCopyKind, kLocalCopyCacheFile);
    EXPECT_EQ(file->loadState, kLoadStateUrlSet);
    EXPECT_EQ(file->local, 0);
    EXPECT_EQ(file->size, -1);
    EXPECT_EQ(wideText(file->localPath), cacheRoot() + L"h/a.wrl");
    EXPECT_EQ(wideText(file->cacheFileName), wideText(file->localPath));
    EXPECT_EQ(file->type, fileTypeCode(GFileType::Vrml));
    EXPECT_EQ(wideText(file->getUrl()), L"http://h/a.wrl");
}

TEST_F(GFileFixture, RelativeNamesResolveAgainstTheRemoteBase)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* url;
    };
    const Case cases[] = {
        {L"b.wrl", L"http://h/dir/b.wrl"},
        {L"../b.wrl", L"http://h/b.wrl"},
        {L"/b.wrl", L"http://h/b.wrl"},
        {L"http://other/c.wrl", L"http://other/c.wrl"},
    };
    for (const Case& c : cases) {
        GFileHolder file(new GFile);
        file->setBaseUrl(L"http://h/dir/a.wrl");
        EXPECT_EQ(wideText(file->remoteBaseUrl), L"http://h/dir/");
        file->setUrl(c.name);
        EXPECT_EQ(wideText(file->url), c.url) << stdWideToUtf8(c.name);
    }
}

TEST_F(GFileFixture, LocalNamesFileUrlsAndFolderPrefixes)
{
    GFileHolder file(new GFile);
    EXPECT_EQ(file->setUrl(L"file:///E|/w/a.wrl?x=1"), 1);
    EXPECT_EQ(wideText(file->localPath), L"E:/w/a.wrl");
    EXPECT_EQ(wideText(file->fragment), L"x=1");
    EXPECT_TRUE(file->url.isEmpty());
    EXPECT_EQ(file->localCopyKind, kLocalCopyNamedFile);
    EXPECT_EQ(wideText(file->localBaseDirectory), L"E:/w/");

    EXPECT_EQ(file->setUrl(L"cache:../x"), -1);
    EXPECT_EQ(file->loadState, kLoadStateFailed);
    setInstallFolder(L"");
    EXPECT_EQ(file->setUrl(L"install:a.wrl"), -1);
    EXPECT_EQ(file->loadState, kLoadStateFailed);

    EXPECT_EQ(file->setUrl(L"cache:h/a.wrl"), 1);
    EXPECT_EQ(wideText(file->localPath), cacheRoot() + L"h/a.wrl");
    EXPECT_EQ(file->localCopyKind, kLocalCopyCacheFile);
    EXPECT_EQ(file->local, 1);
}

TEST_F(GFileFixture, RelativeNameWithARelativeBaseIsJoinedOnce)
{
    GFileHolder file(new GFile);
    file->setBaseUrl(L"dir/");
    EXPECT_EQ(file->setUrl(L"a.wrl"), 1);
    EXPECT_EQ(wideText(file->localPath), L"dir/a.wrl");
    EXPECT_EQ(wideText(file->localBaseDirectory), L"dir/");
}

TEST_F(GFileFixture, NeverCachedUrlsAreFlaggedButStillNamed)
{
    GFileHolder file(new GFile);
    file->setUrl(L"http://h/cgi-bin/q.wrl");
    EXPECT_NE(file->flags & kFileNotCacheable, 0u);
    EXPECT_FALSE(file->localPath.isEmpty());
}

TEST_F(GFileFixture, BaseLocationPrefersTheRemoteBase)
{
    GFileHolder file(new GFile);
    GBaseUrl record;
    file->setBaseUrl(wide("").c_str());
    file->getBaseLocation(record);
    EXPECT_EQ(record.local, 1);
    EXPECT_EQ(wideText(record.base), wide(""));  // an existing folder is kept whole
    file->setBaseUrl(L"http://h/d/a.wrl");
    file->archive = 1;
    file->archiveFolder = L"/x/";
    file->getBaseLocation(record);
    EXPECT_EQ(record.local, 0);
    EXPECT_EQ(wideText(record.base), L"http://h/d/");
    EXPECT_EQ(wideText(record.effectiveBase()), L"/x/");
    EXPECT_EQ(wideText(file->getBaseUrl()), L"http://h/d/");
}

// data: URLs by RFC 2397: base64 after ";base64", else percent-encoded bytes, whatever the media type.
TEST_F(GFileFixture, DataUrlsServeTheirBytes)
{
    struct Case {
        const wchar_t* url;
        const char* bytes;  // null: the open fails
    };
    const Case cases[] = {
        {L"data:text/plain;base64,SGVsbG8sIHdvcmxk", "Hello, world"},
        {L"data:text/plain,abc", "abc"},
        {L"data:text/plain,a;b", "a;b"},
        {L"data:text/plain;charset=utf-8,Hello", "Hello"},
        {L"data:model/vrml,%23VRML%20V2.0%20utf8%0A", "#VRML V2.0 utf8\n"},
        {L"data:,50%25%2x%", "50%%2x%"},
        {L"data:text/plain,\u00e9", "\xc3\xa9"},
        {L"data:text/plain;base64,SGVs%62G8=", "Hello"},
        {L"data:text/plain;base64", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stdWideToUtf8(c.url));
        GFileHolder file(new GFile);
        file->url = c.url;
        file->flags = kFileNoContent;
        Ref<GBufferedInputStream> stream;
        uint32_t flags = 0;
        int32_t type = fileTypeCode(GFileType::Html);
        const HRESULT opened = file->openStream(stream.out(), &flags, &type);
        if (c.bytes == nullptr) {
            EXPECT_TRUE(FAILED(opened));
            EXPECT_EQ(stream.get(), nullptr);
            continue;
        }
        ASSERT_EQ(opened, S_OK);
        ASSERT_NE(stream.get(), nullptr);
        EXPECT_EQ(textOf(drain(stream.get(), 64)), c.bytes);
        EXPECT_EQ(flags & 0x4, 0u);
    }
}

TEST_F(GFileFixture, ContentLargerThanTheOwnerAllowsIsRefused)
{
    addAllowedLocalRoot(utf8ToStdWide(base_).c_str());
    writeFile(path("w.wrl"), bytesOf("#VRML V2.0 utf8\nShape {}\n"));
    LimitContext context(1024);
    GFileHolder file(new GFile);
    file->setUrl(wide("w.wrl").c_str());
    file->setOwner(&context);

    file->contentLength = 2 * 1024 * 1024;
    GBufferedInputStream* refused = nullptr;
    uint32_t flags = 0;
    EXPECT_EQ(file->openStream(&refused, &flags, nullptr), E_FAIL);
    EXPECT_EQ(refused, nullptr);

    file->contentLength = 0;
    Ref<GBufferedInputStream> stream;
    EXPECT_EQ(file->openStream(stream.out(), &flags, nullptr), S_OK);
    EXPECT_NE(stream.get(), nullptr);
}

TEST_F(GFileFixture, LocalContentOutsideTheAllowedRootsIsNotOpened)
{
    writeFile(path("w.wrl"), bytesOf("#VRML V2.0 utf8\n"));
    testsupport::RecordingReporter recorder;
    GFileHolder file(new GFile);
    file->setReporter(&recorder);
    file->setUrl(wide("w.wrl").c_str());

    Ref<GBufferedInputStream> stream;
    uint32_t flags = 0;
    EXPECT_EQ(file->openStream(stream.out(), &flags, nullptr), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(file->fileError, ERROR_ACCESS_DENIED);
    const std::vector<std::wstring> errors = recorder.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"Stream open error"), std::wstring::npos);
    EXPECT_FALSE(file->openReadHandle(wide("w.wrl").c_str()));
    // A name that climbs out of an allowed root is judged by where it lands.
    EXPECT_FALSE(mayOpenLocalPath((cacheRoot() + L"../w.wrl").c_str()));
    EXPECT_TRUE(mayOpenLocalPath((cacheRoot() + L"h/x.wrl").c_str()));

    addAllowedLocalRoot(utf8ToStdWide(base_).c_str());
    EXPECT_EQ(file->openStream(stream.out(), &flags, nullptr), S_OK);
    EXPECT_TRUE(file->openReadHandle(wide("w.wrl").c_str()));
    EXPECT_EQ(wideText(file->readHandlePath()), wide("w.wrl"));
}

TEST_F(GFileFixture, DeliverForAnotherUrlChangesNothing)
{
    GFileHolder file(new GFile);
    file->setUrl(L"http://h/a.wrl");
    const std::wstring before = wideText(file->localPath);
    EXPECT_FALSE(file->deliver(L"http://h/b.wrl", L"model/vrml", 10, wide("x").c_str()));
    EXPECT_EQ(wideText(file->localPath), before);
    EXPECT_EQ(file->loadState, kLoadStateUrlSet);
}

TEST_F(GFileFixture, DeliverStoresTheContentInTheCache)
{
    addAllowedLocalRoot(utf8ToStdWide(base_).c_str());
    writeFile(path("arrived"), bytesOf("#VRML V2.0 utf8\nShape {}\n"));
    GFileHolder file(new GFile);
    file->setUrl(L"http://h/w/a.x");
    file->type = 0;
    file->waiting = 1;
    ASSERT_TRUE(file->deliver(L"http://h/w/a.x", L"model/vrml", 1600000000, wide("arrived").c_str()));
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
    EXPECT_EQ(file->local, 1);
    EXPECT_EQ(file->lastResult, 0);
    EXPECT_EQ(file->waiting.load(), 0);
    EXPECT_EQ(file->lastModified, 1600000000LL * 1000000);
    EXPECT_EQ(file->type, fileTypeCode(GFileType::Vrml));
    EXPECT_EQ(wideText(file->contentType), L"model/vrml");
    EXPECT_EQ(file->localCopyKind, kLocalCopyCacheFile);
    EXPECT_EQ(wideText(file->localPath), cacheRoot() + L"h/w/a.x");
    EXPECT_EQ(textOf(readFile(stdWideToUtf8(wideText(file->localPath)))), "#VRML V2.0 utf8\nShape {}\n");
}

TEST_F(GFileFixture, DeliverOfUncacheableContentKeepsItsPathAndSniffs)
{
    addAllowedLocalRoot(utf8ToStdWide(base_).c_str());
    writeFile(path("page"), bytesOf("#VRML V2.0 utf8\n# a world without a telling name or type\n"));
    GFileHolder file(new GFile);
    file->setUrl(L"http://h/no_cache/q");
    ASSERT_TRUE(file->deliver(L"http://h/no_cache/q", L"", 0, wide("page").c_str()));
    EXPECT_EQ(wideText(file->localPath), wide("page"));
    EXPECT_EQ(file->type, fileTypeCode(GFileType::Vrml));
    EXPECT_TRUE(file->hasReadHandle());
    EXPECT_EQ(file->lastModified, 0);
}

TEST_F(GFileFixture, ProgressAndStatusText)
{
    GFileHolder file(new GFile);
    float fraction = 1;
    EXPECT_EQ(file->getProgress(&fraction), S_OK);
    EXPECT_EQ(fraction, 0.0f);
    file->progress = 1;
    file->progressMaximum = 4;
    file->getProgress(&fraction);
    EXPECT_EQ(fraction, 0.25f);
    file->statusText = L"Downloading ";
    BSTR status = nullptr;
    ASSERT_EQ(file->getStatusText(&status), S_OK);
    EXPECT_STREQ(status, L"Downloading ");
    SysFreeString(status);
}
