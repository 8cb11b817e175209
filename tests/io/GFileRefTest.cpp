#include "io/GFileRef.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/FileCache.h"
#include "io/GFileType.h"
#include "io/GLoadSequence.h"
#include "io/GResourceManager.h"

#include <Poco/ThreadPool.h>

#include "LoadTestSupport.h"

namespace {

namespace fs = std::filesystem;
using loadtest::wide;

int gHookCalls = 0;
void countHook(void*, const wchar_t*) { ++gHookCalls; }

class GFileRefTest : public loadtest::LoadFolderTest {
protected:
    GFileRefTest() : LoadFolderTest("fileref") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LoadFolderTest::SetUp());
        gHookCalls = 0;
        hookTemplate_ = GFileHolder(new GFile);
        hookTemplate_->setRequestHook(countHook, nullptr);
        hookTemplate_->setFileList(std::make_shared<GFileList>());
    }

    void TearDown() override
    {
        hookTemplate_.reset();
        LoadFolderTest::TearDown();
    }

    int32_t openRemote(GFileRef& ref, const wchar_t* url, const wchar_t* requester = L"Inline", int64_t time = 0,
                       uint32_t flags = kFileReportErrors)
    {
        return ref.open(L"", url, L"", requester, flags, 0, nullptr, hookTemplate_.get(), time);
    }

    GFileHolder hookTemplate_;
};

TEST_F(GFileRefTest, EmptyUrlGivesTheInitialStateAndNoFile)
{
    GFileRef ref;
    EXPECT_EQ(ref.open(L"", L"", L"", L"Inline", kFileReportErrors, 0), kLoadStateInitial);
    EXPECT_EQ(ref.file(), nullptr);
    GString fragment(L"old");
    EXPECT_EQ(ref.openAsync(GBaseUrl(), L"", L"", L"Inline", kFileReportErrors, 0, nullptr, nullptr, &fragment,
                            nullptr),
              kLoadStateInitial);
    EXPECT_TRUE(fragment.isEmpty());
}

TEST_F(GFileRefTest, PendingRemoteFileIsSharedWithoutLoadingAgain)
{
    GFileRef first;
    GFileRef second;
    EXPECT_EQ(openRemote(first, L"http://example.test/shared/a.wrl"), kLoadStateRequested);
    EXPECT_EQ(first.file()->waiting.load(), 1);
    EXPECT_EQ(gHookCalls, 1);

    EXPECT_EQ(openRemote(second, L"http://example.test/shared/a.wrl"), kLoadStateRequested);
    EXPECT_EQ(gHookCalls, 1);
    ASSERT_NE(second.file(), nullptr);
    EXPECT_EQ(second.file(), first.file());
    EXPECT_EQ(first.file()->refCount(), 2);

    // Another URL is a file of its own.
    GFileRef third;
    EXPECT_EQ(openRemote(third, L"http://example.test/shared/b.wrl"), kLoadStateRequested);
    EXPECT_NE(third.file(), first.file());
    EXPECT_EQ(gHookCalls, 2);
}

// Each browser shares pending files within its own list: two resource managers' requests for one URL get
// two files, while a second request through the first manager's list shares the first file.
TEST_F(GFileRefTest, TwoResourceManagersOpenTheSameUrlAsTwoFiles)
{
    Poco::ThreadPool pool(1, 2);
    GResourceManager* managers[2] = {new GResourceManager(pool), new GResourceManager(pool)};
    GFileHolder templates[2];
    for (int i = 0; i < 2; ++i) {
        managers[i]->addRef();
        templates[i] = GFileHolder(new GFile);
        templates[i]->setRequestHook(countHook, nullptr);
        templates[i]->setFileList(managers[i]->fileList());
    }
    const wchar_t* url = L"http://example.test/managers/world.wrl";
    GFileRef first;
    GFileRef other;
    GFileRef again;
    EXPECT_EQ(first.open(L"", url, L"", L"Inline", kFileReportErrors, 0, nullptr, templates[0].get()),
              kLoadStateRequested);
    EXPECT_EQ(other.open(L"", url, L"", L"Inline", kFileReportErrors, 0, nullptr, templates[1].get()),
              kLoadStateRequested);
    EXPECT_EQ(again.open(L"", url, L"", L"Inline", kFileReportErrors, 0, nullptr, templates[0].get()),
              kLoadStateRequested);
    ASSERT_NE(first.file(), nullptr);
    EXPECT_NE(first.file(), other.file());
    EXPECT_EQ(first.file(), again.file());
    EXPECT_EQ(gHookCalls, 2);

    for (GResourceManager* manager : managers) {
        manager->shutdown();
        manager->release();
    }
    pool.joinAll();
}

// The files of a session hold its handle; once the session revoked it, a request asks nothing.
TEST_F(GFileRefTest, ARevokedSessionHandleAsksNothing)
{
    auto handle = std::make_shared<GSessionHandle>(countHook, nullptr);
    hookTemplate_->setSessionHandle(handle);
    GFileRef before;
    EXPECT_EQ(openRemote(before, L"http://example.test/revoked/a.wrl"), kLoadStateRequested);
    EXPECT_EQ(gHookCalls, 1);
    ASSERT_NE(before.file(), nullptr);
    EXPECT_EQ(before.file()->sessionHandle(), handle);

    handle->revoke();
    GFileRef after;
    openRemote(after, L"http://example.test/revoked/b.wrl");
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_FALSE(handle->request(L"http://example.test/revoked/c.wrl"));
}

TEST_F(GFileRefTest, LocalFileLoadsOrIsLetGoWhenUnreadable)
{
    const fs::path present = write("scene.wrl", "#VRML V2.0 utf8\n");
    GFileRef loaded;
    EXPECT_EQ(loaded.open(L"", wide(present).text(), L"", L"Inline", kFileReportErrors, 0), kLoadStateLoaded);
    EXPECT_EQ(loaded.getFileType(), fileTypeCode(GFileType::Vrml));
    EXPECT_TRUE(loaded.getTypeName().equals(wide(present)));
    EXPECT_EQ(loaded.getLoadState(), kLoadStateLoaded);

    GFileRef missing;
    EXPECT_EQ(missing.open(L"", wide(root_ / "missing.wrl").text(), L"", L"Inline", kFileReportErrors, 0),
              kLoadStateUnreadable);
    EXPECT_EQ(missing.file(), nullptr);
}

TEST_F(GFileRefTest, NotOlderThanTimeFollowsTheRequester)
{
    const int64_t reference = 5000000;
    const int64_t templateTime = 7000000;
    const int64_t savedReference = FileCache::referenceTime();
    FileCache::setReferenceTime(reference);
    hookTemplate_->notOlderThan = templateTime;

    struct Case {
        const wchar_t* requester;
        int64_t given;
        int64_t expected;
    };
    const Case cases[] = {
        {L"Inline", 1000, templateTime},          // the template's later time stays
        {L"EXTERNPROTO", 9000000, 9000000},       // a later given time wins
        {L"ImageTexture", 0, templateTime},       // 0 changes nothing
        {L"ImageTexture", 1000, templateTime},    // never lowered
        {L"ImageTexture", 8000000, 8000000},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const GString url = GString::fromFormat(200, L"http://example.test/time/%d.wrl", index++);
        GFileRef ref;
        ASSERT_EQ(openRemote(ref, url.text(), c.requester, c.given), kLoadStateRequested);
        EXPECT_EQ(ref.file()->notOlderThan, c.expected);
    }

    // Without a template the cache's reference time applies to Inline requests even when less is given.
    GFileRef inlineRef;
    inlineRef.open(L"", L"http://example.test/time/plain.wrl", L"", L"Inline", kFileReportErrors | kFileNoContent,
                   0, nullptr, nullptr, 1000);
    ASSERT_NE(inlineRef.file(), nullptr);
    EXPECT_EQ(inlineRef.file()->notOlderThan, reference);
    FileCache::setReferenceTime(savedReference);
}

TEST_F(GFileRefTest, OnlyATemporaryCopyIsDeletedWithTheReference)
{
    for (int32_t kind : {kLocalCopyTempFile, kLocalCopyCacheFile}) {
        SCOPED_TRACE(kind);
        // Below the temporary folder: a file's own clean-up deletes copies lying directly in it.
        fs::create_directories(root_ / "copies");
        const fs::path copy = write("copies/copy.tmp", "content");
        {
            GFileRef ref;
            GFile* file = new GFile;
            ref.setFile(file);
            file->setLocalPath(wide(copy).text(), kind, false);
            file->setLoadState(kLoadStateLoaded);
            EXPECT_EQ(ref.getLoadState(), kLoadStateLoaded);
            EXPECT_EQ(ref.localCopyKindCopy(), kind);
        }
        EXPECT_EQ(fs::exists(copy), kind != kLocalCopyTempFile);
    }
}

TEST_F(GFileRefTest, CancelledFileIsLetGo)
{
    GFileRef ref;
    ASSERT_EQ(openRemote(ref, L"http://example.test/cancel/a.wrl"), kLoadStateRequested);
    ref.file()->waiting.store(0);
    ref.file()->cancel();
    EXPECT_EQ(ref.getLoadState(), kLoadStateCancelled);
    EXPECT_EQ(ref.file(), nullptr);
}

// Each browser counts its own background loads: one that has more than the limit pending holds back its
// own opens (unless allowed), never another browser's.
TEST_F(GFileRefTest, TooManyPendingLoadsHoldBackOnlyTheirOwnBrowser)
{
    // The world files of two browsers, without a request hook: their remote loads wait for the loader.
    GFileHolder worlds[2];
    for (GFileHolder& world : worlds) {
        world = GFileHolder(new GFile);
        world->setFileList(std::make_shared<GFileList>());
    }
    const auto open = [&](GFileRef& ref, const GFileHolder& world, const wchar_t* url,
                          uint32_t flags = kFileReportErrors) {
        return ref.open(L"", url, L"", L"Inline", flags, 0, nullptr, world.get());
    };
    std::vector<std::unique_ptr<GFileRef>> busy;
    for (int i = 0; i <= kPendingLoadLimit; ++i) {
        const GString url = GString::fromFormat(100, L"http://example.test/limit/%d.wrl", i);
        busy.push_back(std::make_unique<GFileRef>());
        ASSERT_EQ(open(*busy.back(), worlds[0], url.text()), kLoadStateRequested);
    }
    EXPECT_EQ(worlds[0]->fileList()->pendingBackgroundLoads(), kPendingLoadLimit + 1);

    const wchar_t* url = L"http://example.test/limit/next.wrl";
    GFileRef held;
    GFileRef other;
    GFileRef allowed;
    EXPECT_EQ(open(held, worlds[0], url), kLoadStateUrlSet);
    EXPECT_EQ(held.file(), nullptr);
    EXPECT_EQ(open(other, worlds[1], url), kLoadStateRequested);
    EXPECT_NE(other.file(), nullptr);
    EXPECT_EQ(worlds[1]->fileList()->pendingBackgroundLoads(), 1);
    EXPECT_EQ(open(allowed, worlds[0], url, kFileReportErrors | kFileIgnoreLoadLimit), kLoadStateRequested);
    EXPECT_EQ(worlds[0]->fileList()->pendingBackgroundLoads(), kPendingLoadLimit + 2);

    // Loads that end make room in their own browser.
    settlePendingLoad(*busy[0]->file());
    settlePendingLoad(*allowed.file());
    EXPECT_EQ(open(held, worlds[0], L"http://example.test/limit/later.wrl"), kLoadStateRequested);
    EXPECT_EQ(worlds[0]->fileList()->pendingBackgroundLoads(), kPendingLoadLimit + 1);

    for (const auto& ref : busy)
        settlePendingLoad(*ref->file());
    for (GFileRef* ref : {&held, &other})
        settlePendingLoad(*ref->file());
}

}  // namespace
