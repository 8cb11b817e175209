#include "io/GLoadSequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "io/FileCache.h"
#include "io/GBufferedInputStream.h"
#include "io/GFile.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"

#include "LoadTestSupport.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using loadtest::wide;

using testsupport::Level;
using testsupport::RecordingReporter;

struct HookCalls {
    int count = 0;
    std::wstring url;
};

void recordHook(void* context, const wchar_t* url)
{
    auto* calls = static_cast<HookCalls*>(context);
    ++calls->count;
    calls->url = url;
}

// The load folder with caching and storing on.
class GLoadSequenceTest : public loadtest::LoadFolderTest {
protected:
    GLoadSequenceTest() : LoadFolderTest("loadseq") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LoadFolderTest::SetUp());
        FileCache::setCachingEnabled(true);
        FileCache::setStoringEnabled(true);
    }

    // A new file with one reference, reporting to reporter_.
    GFileHolder makeFile(uint32_t flags = kFileReportErrors)
    {
        GFileHolder file(new GFile);
        file->flags = flags;
        file->setReporter(&reporter_);
        return file;
    }

    RecordingReporter reporter_;
    testsupport::TempFolder outside_{"loadseq-outside"};
};

TEST_F(GLoadSequenceTest, EmptyNameWarnsAndAnswersEmptyUrl)
{
    GFileHolder file = makeFile();
    EXPECT_EQ(file->load(), kLoadResultEmptyUrl);
    EXPECT_EQ(file->loadState, kLoadStateInitial);
    EXPECT_TRUE(reporter_.saw(Level::Warning, L"Empty url given"));
}

TEST_F(GLoadSequenceTest, RemoteUrlGoesToTheRequestHookOnce)
{
    HookCalls calls;
    GFileHolder file = makeFile();
    file->setRequestHook(recordHook, &calls);
    file->setUrl(L"http://example.test/w/a.wrl");
    EXPECT_EQ(file->load(), kLoadResultLater);
    EXPECT_EQ(file->loadState, kLoadStateRequested);
    EXPECT_EQ(file->waiting.load(), 1);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.url, L"http://example.test/w/a.wrl");
}

TEST_F(GLoadSequenceTest, SchemeNothingServesStillReachesTheHook)
{
    HookCalls calls;
    GFileHolder file = makeFile();
    file->setRequestHook(recordHook, &calls);
    file->setUrl(L"gopher://example.test/a.wrl");
    EXPECT_EQ(file->load(), kLoadResultLater);
    EXPECT_EQ(calls.count, 1);
}

TEST_F(GLoadSequenceTest, CachedCopyServesTheUrlUnlessAFreshOneIsAsked)
{
    const wchar_t* url = L"http://example.test/c/b.wrl";
    const fs::path source = write("b.wrl", "#VRML V2.0 utf8\n");
    GString cachePath;
    ASSERT_TRUE(FileCache::store(url, wide(source).text(), 0, cachePath));

    struct Case {
        uint32_t flags;
        int32_t result;
        int32_t state;
        int hookCalls;
    };
    for (const Case& c : {Case{kFileReportErrors, 0, kLoadStateLoaded, 0},
                          Case{kFileReportErrors | kFileFetchNewest, kLoadResultLater, kLoadStateRequested, 1},
                          Case{kFileReportErrors | kFileReload, kLoadResultLater, kLoadStateRequested, 1}}) {
        SCOPED_TRACE(c.flags);
        HookCalls calls;
        GFileHolder file = makeFile(c.flags);
        file->setRequestHook(recordHook, &calls);
        file->setUrl(url);
        EXPECT_EQ(file->load(), c.result);
        EXPECT_EQ(file->loadState, c.state);
        EXPECT_EQ(file->localCopyKind, kLocalCopyCacheFile);
        EXPECT_EQ(calls.count, c.hookCalls);
    }
}

TEST_F(GLoadSequenceTest, DataUrlIsLoadedInMemory)
{
    GFileHolder file = makeFile();
    file->setUrl(L"data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(file->load(), 0);
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
    EXPECT_TRUE(file->localPath.isEmpty());
    EXPECT_EQ(file->localCopyKind, kLocalCopyNoFile);
    EXPECT_EQ(file->flags & (kFileNoContent | kFileNotCacheable), kFileNoContent | kFileNotCacheable);
    EXPECT_EQ(file->type, fileTypeCode(GFileType::Png));
}

TEST_F(GLoadSequenceTest, DataUrlOfUnknownTypeIsReportedAndNeverHandedOff)
{
    GFileHolder file = makeFile(kFileReportErrors | kFileHandOffDocuments);
    file->setUrl(L"data:application/x-nothing-known;base64,AAAA");
    EXPECT_EQ(file->load(), kLoadResultFailed);
    EXPECT_TRUE(reporter_.saw(Level::Error, L"data: URL with media type application/x-nothing-known is of no type "
                                            L"read here: data:application/x-nothing-known..."));
    EXPECT_EQ(file->loadState, kLoadStateFailed);
}

TEST_F(GLoadSequenceTest, LocalFilesLoadOrFailWithTheirMessage)
{
    const fs::path present = write("scene.wrl", "#VRML V2.0 utf8\n");
    GFileHolder loaded = makeFile();
    loaded->setUrl(wide(present).text());
    EXPECT_EQ(loaded->load(), 0);
    EXPECT_EQ(loaded->loadState, kLoadStateLoaded);
    EXPECT_EQ(loaded->type, fileTypeCode(GFileType::Vrml));

    struct Case {
        const wchar_t* requester;
        bool reported;
    };
    for (const Case& c : {Case{L"MAIN", true}, Case{L"ImageTexture", false}, Case{L"Inline", false}}) {
        SCOPED_TRACE(stringToUtf8(c.requester));
        reporter_.clear();
        GFileHolder missing = makeFile();
        missing->setRequester(L"", c.requester);
        missing->setUrl(wide(root_ / "missing.png").text());
        EXPECT_EQ(missing->load(), kLoadResultFailed);
        EXPECT_EQ(missing->loadState, kLoadStateFailed);
        EXPECT_EQ(reporter_.saw(Level::Error, L"File Error '"), c.reported);
    }
}

TEST_F(GLoadSequenceTest, LocalFileOutsideTheAllowedFoldersIsRefused)
{
    GFileHolder file = makeFile();
    file->setUrl(L"/etc/hostname");
    EXPECT_EQ(file->load(), kLoadResultFailed);
    EXPECT_EQ(file->loadState, kLoadStateFailed);
    EXPECT_EQ(reporter_.count(L"'/etc/hostname' lies outside the allowed folders"), 1u) << reporter_.all();
    EXPECT_EQ(reporter_.errors().size(), 1u);
}

TEST_F(GLoadSequenceTest, RefusedPathGivesTheSameMessageWhetherOrNotItExists)
{
    // A folder of its own outside the allowed ones (made before SetUp pointed TMPDIR at the load folder).
    const fs::path secret = fs::path(outside_.path()) / "secret.wrl";
    ASSERT_FALSE(mayOpenLocalPath(wide(secret).text()));
    const GString path = wide(secret);
    struct Entry {
        const char* name;
        std::function<void(GFile&)> run;
    };
    const Entry entries[] = {
        {"load", [](GFile& file) { EXPECT_EQ(file.load(), kLoadResultFailed); }},
        {"openStream",
         [](GFile& file) {
             GBufferedInputStream* stream = nullptr;
             uint32_t flags = 0;
             EXPECT_EQ(file.openStream(&stream, &flags, nullptr), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
             EXPECT_EQ(stream, nullptr);
         }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        std::vector<std::wstring> messages[2];
        for (const bool exists : {false, true}) {
            if (exists)
                std::ofstream(secret) << "#VRML V2.0 utf8\n";
            else
                fs::remove(secret);
            reporter_.clear();
            GFileHolder file = makeFile();
            file->setUrl(path.text());
            entry.run(*file);
            EXPECT_EQ(file->fileError, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
            messages[exists] = reporter_.errors();
        }
        ASSERT_FALSE(messages[0].empty());
        EXPECT_EQ(messages[0], messages[1]);
    }
}

TEST_F(GLoadSequenceTest, FileSchemeKeepsAnAbsolutePath)
{
    const fs::path present = write("f.wrl", "#VRML V2.0 utf8\n");
    GFileHolder file = makeFile();
    const GString url = GString::constructConcatTexts(L"file:", wide(present).text());
    file->setUrl(url.text());
    EXPECT_EQ(file->load(), 0);
    EXPECT_TRUE(file->url.isEmpty());
    EXPECT_TRUE(file->localPath.equals(wide(present)));
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
}

// A session's folder in the cache opens to that session only, however its path is spelled; the shared cache
// stays open to every file.
TEST_F(GLoadSequenceTest, ASessionsFolderOpensToThatSessionOnly)
{
    const GString folderA = FileCache::sessionFolder(GString(L"a-1"));
    const GString folderB = FileCache::sessionFolder(GString(L"b-2"));
    ASSERT_FALSE(folderA.isEmpty());
    fs::create_directories(stringToUtf8(folderA));
    fs::create_directories(stringToUtf8(folderB));
    const std::string header = "#VRML V2.0 utf8\n";
    std::ofstream(stringToUtf8(folderA) + "w.wrl") << header;
    std::ofstream(stringToUtf8(FileCache::cacheFolder()) + "shared.wrl") << header;
    const auto fileUrl = [](const GString& folder, const wchar_t* name) {
        GString url = GString::constructConcatTexts(L"file://", folder.text());
        url.append(name);
        return url;
    };
    const GString ownFile = fileUrl(folderA, L"w.wrl");
    const GString climbing = fileUrl(folderB, L"../~a-1/w.wrl");
    const GString sharedFile = fileUrl(FileCache::cacheFolder(), L"shared.wrl");
    struct Case {
        const wchar_t* url;
        const GString* session;  // null: a file of no session
        bool opens;
    } const cases[] = {
        {ownFile.text(), &folderA, true},      {ownFile.text(), &folderB, false},
        {ownFile.text(), nullptr, false},      {climbing.text(), &folderB, false},
        {sharedFile.text(), &folderB, true},   {sharedFile.text(), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stringToUtf8(c.url) + (c.session ? " from " + stringToUtf8(*c.session) : " without a session"));
        GFileHolder file = makeFile();
        if (c.session != nullptr)
            file->setSessionHandle(std::make_shared<GSessionHandle>(nullptr, nullptr, *c.session));
        file->setUrl(c.url);
        EXPECT_EQ(file->load(), c.opens ? 0 : kLoadResultFailed);
        EXPECT_EQ(file->fileError, c.opens ? 0u : static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    }
}

TEST_F(GLoadSequenceTest, FileUrlsAreAskedOfAPageThatServesThem)
{
    // A file that exists here: the page's file of that name is still the one asked for.
    const fs::path present = write("crown.png", "not read");
    const GString presentUrl = GString::constructConcatTexts(L"file://", wide(present).text());
    const GString folderUrl = GString::constructConcatTexts(L"file://", wide(root_ / "").text());
    struct Case {
        const wchar_t* base;
        const wchar_t* url;
        GString asked;
    };
    const Case cases[] = {
        {L"", presentUrl.text(), presentUrl},
        {folderUrl.text(), L"crown.png", presentUrl},
        {L"file:///home/u/worlds/", L"../worlds/crown.png", GString(L"file:///home/u/worlds/crown.png")},
        {L"file:///home/u/worlds/", L"/etc/hostname", GString(L"file:///etc/hostname")},
        {L"", L"FILE:/etc/hostname", GString(L"FILE:/etc/hostname")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stringToUtf8(c.url));
        HookCalls calls;
        GFileHolder file = makeFile();
        file->setSessionHandle(std::make_shared<GSessionHandle>(recordHook, &calls, GString(), true));
        file->setBaseUrl(c.base);
        file->setUrl(c.url);
        EXPECT_EQ(file->load(), kLoadResultLater);
        EXPECT_EQ(file->loadState, kLoadStateRequested);
        EXPECT_EQ(calls.count, 1);
        EXPECT_EQ(calls.url, c.asked.text());
        EXPECT_FALSE(file->localPath.equals(wide(present)));
    }

    // The tools' hook asks only for remote files: a file: URL stays a path under the allowed folders.
    HookCalls calls;
    GFileHolder file = makeFile();
    file->setRequestHook(recordHook, &calls);
    file->setBaseUrl(folderUrl.text());
    file->setUrl(L"crown.png");
    EXPECT_EQ(file->load(), 0);
    EXPECT_EQ(calls.count, 0);
    EXPECT_TRUE(file->localPath.equals(wide(present)));
}

TEST_F(GLoadSequenceTest, UrlFilesThatNameNothingOrThemselvesFail)
{
    const fs::path empty = write("nothing.url", "title Nothing here\n");
    GFileHolder file = makeFile();
    file->setUrl(wide(empty).text());
    EXPECT_LT(file->load(), 0);
    EXPECT_TRUE(reporter_.saw(Level::Warning, L"Can't read url from url file"));

    // A URL file whose file: URL names itself would restart the load forever.
    const fs::path self = root_ / "self.url";
    write("self.url", "url file:" + self.string() + "\n");
    GFileHolder looping = makeFile();
    looping->setUrl(wide(self).text());
    EXPECT_EQ(looping->load(), kLoadResultFailed);
    EXPECT_EQ(looping->loadState, kLoadStateFailed);
}

TEST_F(GLoadSequenceTest, DocumentHandOffsFailAndLeaveTheStateAlone)
{
    const fs::path page = write("page.html", "<html><body>hello, this is a page of text</body></html>\n");
    const fs::path unknown = write("blob.qqq", std::string(64, '\x01'));
    for (const fs::path& path : {page, unknown}) {
        SCOPED_TRACE(path.string());
        GFileHolder file = makeFile(kFileReportErrors | kFileHandOffDocuments);
        file->setUrl(wide(path).text());
        const int32_t stateBefore = file->loadState;
        EXPECT_EQ(file->load(), kLoadResultFailed);
        EXPECT_EQ(file->loadState, stateBefore);
        EXPECT_TRUE(file->contentName.isEmpty());
    }
}

TEST_F(GLoadSequenceTest, DeferredRemoteLoadWaitsForTheBackgroundLoader)
{
    const auto list = std::make_shared<GFileList>();
    GFileHolder file = makeFile();
    file->setFileList(list);
    file->deferred = 1;
    file->setUrl(L"http://example.test/d/deferred.wrl");
    EXPECT_EQ(file->load(), kLoadResultLater);
    EXPECT_EQ(file->waiting.load(), 1);
    EXPECT_EQ(file->queued, 1);
    EXPECT_EQ(list->pendingBackgroundLoads(), 1);
    EXPECT_EQ(file->refCount(), 2);
    // Loading the same file again does not count it twice.
    EXPECT_EQ(file->load(), kLoadResultLater);
    EXPECT_EQ(list->pendingBackgroundLoads(), 1);
    EXPECT_EQ(file->refCount(), 2);

    // The load ends in the list that counted it, whatever list the file has meanwhile.
    file->setFileList(std::make_shared<GFileList>());
    settlePendingLoad(*file.get());
    settlePendingLoad(*file.get());
    EXPECT_EQ(list->pendingBackgroundLoads(), 0);
    EXPECT_EQ(file->refCount(), 1);
}

TEST_F(GLoadSequenceTest, CompleteLoadPassesFailuresAndChecksTheContent)
{
    GFileHolder file = makeFile();
    for (int32_t code : {-1, -99992, -99995, -99996, -99997})
        EXPECT_EQ(file->completeLoad(code), code);

    const fs::path present = write("late.wrl", "#VRML V2.0 utf8\n");
    file->setUrl(wide(present).text());
    EXPECT_EQ(file->completeLoad(0), 0);
    file->contentName = wide(root_ / "gone.wrl");
    EXPECT_EQ(file->completeLoad(0), kLoadResultFailed);
    EXPECT_TRUE(reporter_.saw(Level::Warning, L"File Error '"));
}

TEST(GLoadSequenceTexts, KnownCodesHaveTextsOthersNone)
{
    EXPECT_STREQ(shellExecuteErrorText(2), L"The specified file was not found.");
    EXPECT_STREQ(shellExecuteErrorText(31), L"There is no application associated with the given filename extension.");
    EXPECT_STREQ(shellExecuteErrorText(4), L"");
    EXPECT_EQ(openUrlInWebBrowser(L"http://example.test/"), -1);
}

}  // namespace
