#include "io/GResourceManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Poco/ThreadPool.h>

#include "core/GPlayerResources.h"
#include "io/FileCache.h"
#include "io/GArchive.h"
#include "io/GFileRef.h"
#include "io/GLoadSequence.h"
#include "io/GReporter.h"

#include "LoadTestSupport.h"
#include "StreamTestSupport.h"
#include "support/RecordingReporter.h"

namespace {

using loadtest::wide;

// Waits for a condition with a generous bound; the condition decides, never the time.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Records the order in which worker steps ran; a step can be held until the test opens the gate.
struct StepLog {
    std::mutex lock;
    std::condition_variable opened;
    bool gateOpen = true;
    std::vector<std::string> order;

    void open()
    {
        std::lock_guard<std::mutex> hold(lock);
        gateOpen = true;
        opened.notify_all();
    }
    size_t size()
    {
        std::lock_guard<std::mutex> hold(lock);
        return order.size();
    }
    std::vector<std::string> steps()
    {
        std::lock_guard<std::mutex> hold(lock);
        return order;
    }
};

class StepFile : public GFile {
public:
    StepFile(StepLog& log, std::string name, bool gated) : log_(log), name_(std::move(name)), gated_(gated)
    {
        setUrl(stringFromUtf8("http://example.test/step/" + name_).text());
    }

    int32_t readContent() override
    {
        std::unique_lock<std::mutex> hold(log_.lock);
        log_.order.push_back(name_);
        if (gated_)
            log_.opened.wait(hold, [this] { return log_.gateOpen; });
        loadState = kLoadStateLoaded;
        return 0;
    }

protected:
    ~StepFile() override = default;

private:
    StepLog& log_;
    std::string name_;
    bool gated_;
};

// A file that counts its worker steps and tells when it is destroyed.
class CountingFile : public GFile {
public:
    explicit CountingFile(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    int32_t readContent() override
    {
        steps.fetch_add(1);
        return GFile::readContent();
    }
    std::atomic<int> steps{0};

protected:
    ~CountingFile() override { destroyed_.fetch_add(1); }

private:
    std::atomic<int>& destroyed_;
};

class CountingFileRef : public GFileRef {
public:
    explicit CountingFileRef(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    GFile* createFile() override { return new CountingFile(destroyed_); }

private:
    std::atomic<int>& destroyed_;
};

std::atomic<int> gHookCalls{0};
void countHook(void*, const wchar_t*) { gHookCalls.fetch_add(1); }

class GResourceManagerTest : public loadtest::LoadFolderTest {
protected:
    GResourceManagerTest() : LoadFolderTest("resmgr") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LoadFolderTest::SetUp());
        gHookCalls = 0;
        resources_.setReporter(&reporter_);
        resources_.onFileLoaded = [this](GFile& file, int32_t result) { loaded_.push_back({&file, result}); };
    }

    void TearDown() override
    {
        if (manager_) {
            manager_->cancelAll();
            manager_->shutdown();
            pool_->joinAll();
            manager_->release();
        }
        LoadFolderTest::TearDown();
    }

    void start(int capacity)
    {
        pool_ = std::make_unique<Poco::ThreadPool>("GResourceManager", 1, capacity, 60);
        manager_ = new GResourceManager(*pool_);
        manager_->addRef();
    }

    // Runs the engine's per-frame step until count results have been taken back.
    bool drainUntil(size_t count)
    {
        return waitFor([&] {
            resources_.processLoadedResources(*manager_);
            return loaded_.size() >= count;
        });
    }

    struct Loaded {
        GFile* file;
        int32_t result;
    };

    std::unique_ptr<Poco::ThreadPool> pool_;
    GResourceManager* manager_ = nullptr;
    GPlayerResources resources_;
    testsupport::RecordingReporter reporter_;
    std::vector<Loaded> loaded_;
};

TEST_F(GResourceManagerTest, UrgentRequestIsServedBeforeEarlierOnes)
{
    start(1);
    StepLog log;
    log.gateOpen = false;
    GFileHolder gate(new StepFile(log, "gate", true));
    manager_->enqueue(gate.get(), 1.0f, false);
    ASSERT_TRUE(waitFor([&] { return log.size() == 1; }));

    GFileHolder first(new StepFile(log, "first", false));
    GFileHolder second(new StepFile(log, "second", false));
    GFileHolder urgent(new StepFile(log, "urgent", false));
    manager_->enqueue(first.get(), 1.0f, false);
    manager_->enqueue(second.get(), 1.0f, false);
    manager_->enqueue(urgent.get(), 2.0f, false);
    log.open();

    ASSERT_TRUE(drainUntil(4));
    EXPECT_EQ(log.steps(), (std::vector<std::string>{"gate", "urgent", "first", "second"}));
    resources_.processLoadedResources(*manager_);
    EXPECT_EQ(resources_.queuedResources(), 4);
    EXPECT_EQ(resources_.completedResources(), 4);
    const std::vector<std::wstring> statuses = reporter_.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), L"Loaded 4 resources");
    EXPECT_EQ(manager_->loadedFileCount(L"http://example.test/step/urgent"), 1);
    EXPECT_EQ(manager_->queuedFileCount(L"http://example.test/step/urgent"), 0);
}

TEST_F(GResourceManagerTest, CancelledFilesComeBackFailedAndCancelled)
{
    start(1);
    StepLog log;
    log.gateOpen = false;
    GFileHolder gate(new StepFile(log, "gate", true));
    // Listed: kept out of the queued map, the running gate is not cancelled with the others. Queued again
    // rather than requested, it is marked wanted here.
    gate->setWanted(true);
    manager_->enqueue(gate.get(), 1.0f, true);
    ASSERT_TRUE(waitFor([&] { return log.size() == 1; }));
    GFileHolder a(new StepFile(log, "a", false));
    GFileHolder b(new StepFile(log, "b", false));
    manager_->enqueue(a.get(), 1.0f, false);
    manager_->enqueue(b.get(), 1.0f, false);

    EXPECT_TRUE(manager_->cancelAll());
    log.open();
    ASSERT_TRUE(drainUntil(3));
    EXPECT_EQ(log.steps(), std::vector<std::string>{"gate"});
    for (const Loaded& result : loaded_) {
        if (result.file == gate.get())
            continue;
        EXPECT_EQ(result.result, kLoadResultFailed);
        EXPECT_EQ(result.file->loadState, kLoadStateCancelled);
    }
    // The counts are of requested files: the two cancelled ones, not the listed gate.
    EXPECT_EQ(manager_->queuedCount(), 2);
    EXPECT_EQ(manager_->completedCount(), 2);
    EXPECT_FALSE(manager_->cancelAll());
}

// A new world counts its own files: those of the world before, still being read or cancelled, end uncounted.
TEST_F(GResourceManagerTest, ANewWorldCountsOnlyItsOwnFiles)
{
    start(1);
    StepLog log;
    log.gateOpen = false;
    GFileHolder gate(new StepFile(log, "gate", true));
    manager_->enqueue(gate.get(), 1.0f, false);
    ASSERT_TRUE(waitFor([&] { return log.size() == 1; }));
    GFileHolder a(new StepFile(log, "a", false));
    GFileHolder b(new StepFile(log, "b", false));
    manager_->enqueue(a.get(), 1.0f, false);
    manager_->enqueue(b.get(), 1.0f, false);

    manager_->cancelAll();
    manager_->startCounting();
    GFileHolder next(new StepFile(log, "next", false));
    manager_->enqueue(next.get(), 1.0f, false);
    log.open();
    ASSERT_TRUE(drainUntil(4));
    resources_.processLoadedResources(*manager_);
    EXPECT_EQ(resources_.queuedResources(), 1);
    EXPECT_EQ(resources_.completedResources(), 1);
    const std::vector<std::wstring> statuses = reporter_.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), L"Loaded 1 resources");
}

TEST_F(GResourceManagerTest, KnownFilesAnswerTheirStateOrAreQueuedAgain)
{
    start(2);
    struct Case {
        int32_t knownState;
        int32_t answer;
        int queued;
    };
    int index = 0;
    for (const Case& c :
         {Case{kLoadStateLoaded, kLoadStateLoaded, 0}, Case{kLoadStateCancelled, kLoadStateQueued, 1}}) {
        SCOPED_TRACE(c.knownState);
        const GString url = GString::fromFormat(100, L"http://example.test/known/%d.wrl", index++);
        GFileHolder known(new GFile);
        known->setUrl(url.text());
        known->flags |= kFileNoContent;
        known->loadState = c.knownState;
        manager_->addLoaded(known.get());

        GFileRef ref;
        GFile* own = new GFile;
        own->setUrl(url.text());
        ref.setFile(own);
        EXPECT_EQ(manager_->requestLoad(ref, 1.0f), c.answer);
        EXPECT_EQ(ref.file(), known.get());
        EXPECT_EQ(manager_->queuedFileCount(url.text()), c.queued);
        if (c.queued) {
            ASSERT_TRUE(drainUntil(loaded_.size() + 1));
        }
    }
    EXPECT_FALSE(manager_->deliverFile(L"http://example.test/nobody/asked.wrl", L"", 0, L"/nowhere"));
}

TEST_F(GResourceManagerTest, DeliveredContentReachesTheEngineOnceAfterTheWorkerStep)
{
    start(4);
    std::atomic<int> destroyed{0};
    GFileHolder hookTemplate(new GFile);
    hookTemplate->setRequestHook(countHook, nullptr);
    const wchar_t* url = L"http://example.test/deliver/a.wrl";

    auto first = std::make_unique<CountingFileRef>(destroyed);
    auto second = std::make_unique<CountingFileRef>(destroyed);
    GString fragment;
    EXPECT_EQ(first->openAsync(GBaseUrl(), url, L"", L"Inline", kFileReportErrors, 0, nullptr, hookTemplate.get(),
                               &fragment, manager_),
              kLoadStateUrlSet);
    EXPECT_EQ(manager_->requestLoad(*first, 1.0f), kLoadStateQueued);
    second->openAsync(GBaseUrl(), url, L"", L"Inline", kFileReportErrors, 0, nullptr, hookTemplate.get(),
                      &fragment, manager_);
    ASSERT_EQ(second->file(), first->file());
    auto* file = static_cast<CountingFile*>(first->file());

    ASSERT_TRUE(waitFor([&] {
        resources_.processLoadedResources(*manager_);
        return gHookCalls.load() == 1 && file->steps.load() == 1 && file->waiting.load() == 2;
    }));
    EXPECT_EQ(manager_->requestLoad(*second, 1.0f), kLoadStateRequested);
    EXPECT_TRUE(loaded_.empty());

    std::ofstream(root_ / "received.wrl") << "#VRML V2.0 utf8\n";
    int stepsAtFirstResult = -1;
    resources_.onFileLoaded = [&](GFile& loadedFile, int32_t result) {
        if (loaded_.empty())
            stepsAtFirstResult = static_cast<CountingFile&>(loadedFile).steps.load();
        loaded_.push_back({&loadedFile, result});
    };
    EXPECT_TRUE(manager_->deliverFile(url, L"model/vrml", 0, wide(root_ / "received.wrl").text()));
    ASSERT_TRUE(drainUntil(1));
    EXPECT_EQ(stepsAtFirstResult, 2);
    EXPECT_EQ(loaded_[0].result, 0);
    EXPECT_EQ(file->loadState, kLoadStateLoaded);
    EXPECT_EQ(file->waiting.load(), 0);
    EXPECT_EQ(first->getLoadState(), kLoadStateLoaded);
    EXPECT_EQ(manager_->loadedFileCount(url), 1);
    EXPECT_EQ(manager_->queuedFileCount(url), 0);

    EXPECT_FALSE(manager_->purgeUnused());
    const int destroyedBefore = destroyed.load();  // the second reference's own file was dropped
    first.reset();
    second.reset();
    EXPECT_EQ(destroyed.load(), destroyedBefore);
    EXPECT_TRUE(manager_->purgeUnused());
    EXPECT_EQ(destroyed.load(), destroyedBefore + 1);
    EXPECT_EQ(loaded_.size(), 1u);
}

TEST_F(GResourceManagerTest, AFileThePageCannotSupplyFailsWithItsStatus)
{
    start(2);
    std::atomic<int> destroyed{0};
    GFileHolder hookTemplate(new GFile);
    hookTemplate->setRequestHook(countHook, nullptr);
    const wchar_t* url = L"http://example.test/fail/a.png";
    CountingFileRef reference(destroyed);
    reference.openAsync(GBaseUrl(), url, L"", L"ImageTexture", kFileReportErrors, 0, nullptr, hookTemplate.get(),
                        nullptr, manager_);
    EXPECT_EQ(manager_->requestLoad(reference, 1.0f), kLoadStateQueued);
    GFile* file = reference.file();
    ASSERT_TRUE(waitFor([&] {
        resources_.processLoadedResources(*manager_);
        return gHookCalls.load() == 1 && file->loadState == kLoadStateRequested;
    }));

    EXPECT_FALSE(manager_->failFile(L"http://example.test/fail/other.png", 404));
    EXPECT_TRUE(manager_->failFile(url, 404));
    ASSERT_TRUE(drainUntil(1));
    EXPECT_LT(loaded_[0].result, 0);
    EXPECT_EQ(reference.getLoadState(), kLoadStateFailed);
    EXPECT_EQ(file->waiting.load(), 0);
    EXPECT_EQ(file->fileError, 404u);
    EXPECT_TRUE(file->fileErrorText.equalsText(L"404"));
    EXPECT_EQ(manager_->queuedFileCount(url), 0);
}

// Files opened at once (an OBJ's material library read by its reader) wait in the list: the page's answer
// reaches them as it reaches queued files.
TEST_F(GResourceManagerTest, FilesOpenedAtOnceTakeThePagesAnswer)
{
    start(1);
    GFileHolder hookTemplate(new GFile);
    hookTemplate->setRequestHook(countHook, nullptr);
    hookTemplate->setFileList(manager_->fileList());
    const wchar_t* delivered = L"http://example.test/listed/a.mtl";
    const wchar_t* missing = L"http://example.test/listed/b.mtl";
    GFileRef arriving;
    GFileRef failing;
    EXPECT_EQ(arriving.open(L"", delivered, L"", L"OBJ", kFileReportErrors, 0, nullptr, hookTemplate.get()),
              kLoadStateRequested);
    EXPECT_EQ(failing.open(L"", missing, L"", L"OBJ", kFileReportErrors, 0, nullptr, hookTemplate.get()),
              kLoadStateRequested);
    EXPECT_EQ(gHookCalls.load(), 2);

    std::ofstream(root_ / "a.mtl") << "newmtl a\n";
    EXPECT_TRUE(manager_->deliverFile(delivered, L"", 0, wide(root_ / "a.mtl").text()));
    EXPECT_TRUE(manager_->failFile(missing, 404));
    EXPECT_EQ(arriving.getLoadState(), kLoadStateLoaded);
    EXPECT_TRUE(std::wstring(arriving.file()->localPath.text()).ends_with(L"/a.mtl"))
        << stringToUtf8(arriving.file()->localPath);
    EXPECT_EQ(failing.getLoadState(), kLoadStateFailed);
    EXPECT_EQ(failing.file()->fileError, 404u);

    // A page may answer before the request has returned: the answer still finds its file.
    const auto answerAtOnce = [](void* manager, const wchar_t* url) {
        static_cast<GResourceManager*>(manager)->failFile(url, 404);
    };
    hookTemplate->setRequestHook(answerAtOnce, manager_);
    GFileRef answered;
    answered.open(L"", L"http://example.test/listed/c.mtl", L"", L"OBJ", kFileReportErrors, 0, nullptr,
                  hookTemplate.get());
    EXPECT_EQ(answered.getLoadState(), kLoadStateFailed);
    EXPECT_EQ(answered.file()->fileError, 404u);
}

TEST_F(GResourceManagerTest, WorldFileFinishesTheWorldLoadAndResetsTheCounts)
{
    start(1);
    StepLog log;
    GFileHolder world(new StepFile(log, "world", false));
    world->flags |= kFileNeverShared;
    resources_.setWorldFile(world.get());
    bool worldLoaded = false;
    resources_.onWorldLoaded = [&](GFile&, int32_t, bool loaded) { worldLoaded = loaded; };
    manager_->enqueue(world.get(), 1.0f, false);
    ASSERT_TRUE(waitFor([&] {
        resources_.processLoadedResources(*manager_);
        return worldLoaded;
    }));
    EXPECT_EQ(manager_->queuedCount(), 0);
    EXPECT_EQ(manager_->completedCount(), 0);
    EXPECT_EQ(manager_->loadedFileCount(L"http://example.test/step/world"), 0);
    EXPECT_TRUE(loaded_.empty());
}

TEST_F(GResourceManagerTest, FinishedAndCancelledDeferredLoadsSettleThePendingCount)
{
    start(8);
    // The browser's world file: the files it starts count their loads in the manager's list.
    GFileHolder world(new GFile);
    world->setFileList(manager_->fileList());
    const GFileList& list = *manager_->fileList();
    std::vector<std::unique_ptr<GFileRef>> refs;
    for (int i = 0; i < 30; ++i) {
        const GString url = GString::fromFormat(100, L"http://example.test/deferred/%d.wrl", i);
        auto ref = std::make_unique<GFileRef>();
        ASSERT_EQ(ref->open(L"", url.text(), L"", L"Inline", kFileReportErrors | kFileIgnoreLoadLimit, 0, nullptr,
                            world.get()),
                  kLoadStateRequested);
        refs.push_back(std::move(ref));
    }
    EXPECT_EQ(list.pendingBackgroundLoads(), 30);

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(manager_->requestLoad(*refs[i], 1.0f), kLoadStateQueued);
    ASSERT_TRUE(drainUntil(15));
    for (int i = 15; i < 30; ++i)
        manager_->requestLoad(*refs[i], 1.0f);
    manager_->cancelAll();
    ASSERT_TRUE(drainUntil(30));
    EXPECT_EQ(list.pendingBackgroundLoads(), 0);
    for (auto& ref : refs) {
        const int32_t state = ref->getLoadState();
        EXPECT_TRUE(state == kLoadStateFailed || state == kLoadStateCancelled) << state;
    }

    GFileRef next;
    EXPECT_EQ(next.open(L"", L"http://example.test/deferred/next.wrl", L"", L"Inline", kFileReportErrors, 0, nullptr,
                        world.get()),
              kLoadStateRequested);
    manager_->requestLoad(next, 1.0f);
    ASSERT_TRUE(drainUntil(31));
    EXPECT_EQ(list.pendingBackgroundLoads(), 0);
}

// Holds an unpacking until the test lets it go.
struct UnpackGate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    static void hold(void* context, const wchar_t*)
    {
        auto& gate = *static_cast<UnpackGate*>(context);
        std::unique_lock<std::mutex> held(gate.lock);
        gate.entered = true;
        gate.changed.notify_all();
        gate.changed.wait(held, [&] { return gate.open; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> held(lock);
        return changed.wait_for(held, std::chrono::seconds(30), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> held(lock);
        open = true;
        changed.notify_all();
    }
};

// A delivered archive is unpacked outside the manager's lock and the file's: while it is, a second file of
// the same manager opens and is queued, and the archive's own state is read without waiting.
TEST_F(GResourceManagerTest, ASecondFileOpensWhileAnArchiveIsUnpacked)
{
    start(2);
    GFileHolder hookTemplate(new GFile);
    hookTemplate->setRequestHook(countHook, nullptr);
    const wchar_t* archiveUrl = L"http://example.test/deliver/pack.zip";
    GFileRef archive;
    archive.openAsync(GBaseUrl(), archiveUrl, L"", L"Inline", kFileReportErrors, 0, nullptr, hookTemplate.get(),
                      nullptr, manager_);
    EXPECT_EQ(manager_->requestLoad(archive, 1.0f), kLoadStateQueued);
    ASSERT_TRUE(waitFor([&] { return gHookCalls.load() == 1 && archive.file()->waiting.load() == 2; }));
    streamtest::writeZip((root_ / "pack.zip").string(), {{"index.wrl", "#VRML V2.0 utf8\n"}});

    UnpackGate gate;
    setUnpackHook(&UnpackGate::hold, &gate);
    std::thread delivery(
        [&] { manager_->deliverFile(archiveUrl, L"application/zip", 0, wide(root_ / "pack.zip").text()); });
    const bool unpacking = gate.waitEntered();
    EXPECT_TRUE(unpacking);
    auto second = std::async(std::launch::async, [&] {
        GFileRef other;
        other.openAsync(GBaseUrl(), L"http://example.test/deliver/other.wrl", L"", L"Inline", kFileReportErrors, 0,
                        nullptr, hookTemplate.get(), nullptr, manager_);
        const int32_t queued = manager_->requestLoad(other, 1.0f);
        other.release();
        return queued == kLoadStateQueued && archive.getLoadState() == kLoadStateRequested;
    });
    const bool openedMeanwhile = second.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    gate.release();
    delivery.join();
    setUnpackHook(nullptr, nullptr);
    EXPECT_TRUE(openedMeanwhile);
    EXPECT_TRUE(second.get());

    // The unpacked archive then loads its index world.
    ASSERT_TRUE(waitFor([&] {
        resources_.processLoadedResources(*manager_);
        return archive.getLoadState() == kLoadStateLoaded;
    })) << reporter_.all();
    EXPECT_NE(archive.getTypeName().findText(L"index.wrl"), -1) << stdWideToUtf8(archive.getTypeName().text());
    archive.release();
}

}  // namespace
