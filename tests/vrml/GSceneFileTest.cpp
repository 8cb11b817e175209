#include "vrml/GSceneFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <Poco/ThreadPool.h>

#include "core/EngineClasses.h"
#include "core/GPlayerResources.h"
#include "io/GLoadSequence.h"
#include "io/GResourceManager.h"
#include "support/FolderTestSupport.h"
#include "support/RecordingReporter.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

namespace {

constexpr auto kBound = std::chrono::seconds(30);
constexpr const char* kWorld = "#VRML V2.0 utf8\nDEF A MetadataString { }\n";

// Holds every parse at the opening of its stream until the test opens the gate. A watchdog opens it after
// a generous bound, so a requester call that waits for the parse returns (late) instead of hanging the test;
// isClosed then tells that it waited.
class ParseGate {
public:
    ParseGate() = default;
    ~ParseGate()
    {
        open();
        watchdog_.join();
    }
    ParseGate(const ParseGate&) = delete;
    ParseGate& operator=(const ParseGate&) = delete;

    // Called by the reading thread.
    void pass()
    {
        std::unique_lock<std::mutex> hold(lock_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(hold, [this] { return open_; });
    }
    bool waitUntilEntered()
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kBound, [this] { return entered_ > 0; });
    }
    void open()
    {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        changed_.notify_all();
    }
    bool isClosed()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return !open_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
    std::thread watchdog_{[this] {
        std::unique_lock<std::mutex> hold(lock_);
        if (!changed_.wait_for(hold, kBound, [this] { return open_; })) {
            open_ = true;
            changed_.notify_all();
        }
    }};
};

class GatedSceneFile : public GSceneFile {
public:
    explicit GatedSceneFile(ParseGate& gate) : gate_(gate) {}
    HRESULT openStream(GBufferedInputStream** out, uint32_t* flags, int32_t* type) override
    {
        gate_.pass();
        return GSceneFile::openStream(out, flags, type);
    }

protected:
    ~GatedSceneFile() override = default;

private:
    ParseGate& gate_;
};

class GatedSceneFileRef : public GSceneFileRef {
public:
    explicit GatedSceneFileRef(ParseGate& gate) : gate_(gate) {}
    GFile* createFile() override { return new GatedSceneFile(gate_); }

private:
    ParseGate& gate_;
};

// A scene file whose read runs out of memory.
class OutOfMemorySceneFile : public GSceneFile {
public:
    HRESULT openStream(GBufferedInputStream**, uint32_t*, int32_t*) override { throw std::bad_alloc(); }

protected:
    ~OutOfMemorySceneFile() override = default;
};

class OutOfMemorySceneFileRef : public GSceneFileRef {
public:
    GFile* createFile() override { return new OutOfMemorySceneFile; }
};

// How a scene ended: on which thread, with how many root nodes.
struct SceneEnd {
    std::atomic<std::thread::id> thread{};
    std::atomic<int32_t> children{-1};
};

class RecordingScene : public GvScene {
public:
    explicit RecordingScene(SceneEnd& end) : end_(end) {}
    ~RecordingScene() override
    {
        end_.children.store(children.getCount());
        end_.thread.store(std::this_thread::get_id());
    }

private:
    SceneEnd& end_;
};

// A scene file world.wrl in an allowed folder, and a resource manager with a single worker whose results
// the test's thread takes back, as the engine does once per frame.
class SceneFileBackgroundLoad : public foldertest::CacheFolderTest {
protected:
    SceneFileBackgroundLoad() : CacheFolderTest("scenefile") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CacheFolderTest::SetUp());
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        addAllowedLocalRoot(utf8ToStdWide(base_).c_str());
        std::ofstream(path("world.wrl")) << kWorld;
        pool_ = std::make_unique<Poco::ThreadPool>("GSceneFile", 1, 1, 60);
        manager_ = new GResourceManager(*pool_);
        manager_->addRef();
        resources_.setReporter(&log_);
        resources_.onFileLoaded = [this](GFile& file, int32_t result) { results_.push_back({&file, result}); };
    }

    void TearDown() override
    {
        gate_.open();
        manager_->cancelAll();
        manager_->shutdown();
        pool_->joinAll();
        manager_->release();
        CacheFolderTest::TearDown();
    }

    void openAsync(GSceneFileRef& ref, const std::string& name)
    {
        ref.openAsync(GBaseUrl(), wide(name).c_str(), L"", L"EXTERNPROTO", kFileReportErrors, 0, &log_, nullptr,
                      nullptr, manager_);
    }

    // Opens name for ref and gives its file a new recording scene, held by the file alone.
    GSceneFile& open(GSceneFileRef& ref, const std::string& name, SceneEnd& end)
    {
        openAsync(ref, name);
        auto& file = static_cast<GSceneFile&>(*ref.file());
        GvNodeHandle scene(new RecordingScene(end));
        file.setScene(static_cast<GvScene*>(scene.get()), true);
        return file;
    }

    // Takes the results back until count have arrived; the bound only ends a hung run.
    bool drainUntil(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (results_.size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            resources_.processLoadedResources(*manager_);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    struct Result {
        GFile* file;
        int32_t result;
    };

    ParseGate gate_;
    testsupport::RecordingReporter log_;
    std::unique_ptr<Poco::ThreadPool> pool_;
    GResourceManager* manager_ = nullptr;
    GPlayerResources resources_;
    std::vector<Result> results_;
};

TEST_F(SceneFileBackgroundLoad, RequesterCallsDoNotWaitForARunningParse)
{
    GatedSceneFileRef ref(gate_);
    SceneEnd read;
    GSceneFile& file = open(ref, "world.wrl", read);
    ASSERT_EQ(manager_->requestLoad(ref, 1.0f), kLoadStateQueued);
    ASSERT_TRUE(gate_.waitUntilEntered());

    // While the worker reads: a second request for the file, and a new scene set on it.
    GatedSceneFileRef second(gate_);
    openAsync(second, "world.wrl");
    EXPECT_EQ(second.file(), &file);
    EXPECT_EQ(manager_->requestLoad(second, 1.0f), kLoadStateRequested);
    SceneEnd replacement;
    {
        GvNodeHandle scene(new RecordingScene(replacement));
        file.setScene(static_cast<GvScene*>(scene.get()), true);
    }
    EXPECT_TRUE(gate_.isClosed()) << "a requester call waited for the parse";
    EXPECT_EQ(read.thread.load(), std::thread::id());

    gate_.open();
    ASSERT_TRUE(drainUntil(1)) << log_.all();
    // The scene the worker read was replaced meanwhile: it is let go of here, once the result is taken, and
    // the read leaves nothing in the file.
    EXPECT_EQ(read.thread.load(), std::this_thread::get_id());
    EXPECT_EQ(read.children.load(), 1);
    EXPECT_FALSE(file.isParsed());
    EXPECT_EQ(replacement.thread.load(), std::thread::id());
}

TEST_F(SceneFileBackgroundLoad, SceneOfALoadCancelledWhileReadIsReleasedOnTheDrainingThread)
{
    auto ref = std::make_unique<GatedSceneFileRef>(gate_);
    SceneEnd read;
    GSceneFile& file = open(*ref, "world.wrl", read);
    ASSERT_EQ(manager_->requestLoad(*ref, 1.0f), kLoadStateQueued);
    ASSERT_TRUE(gate_.waitUntilEntered());

    // The requester cancels and lets go while the worker reads: only the loader holds the file now.
    file.cancel();
    ref.reset();
    EXPECT_TRUE(gate_.isClosed()) << "cancel waited for the parse";
    EXPECT_EQ(read.thread.load(), std::thread::id());

    gate_.open();
    ASSERT_TRUE(drainUntil(1)) << log_.all();
    EXPECT_EQ(results_[0].result, kLoadResultFailed);
    EXPECT_EQ(read.thread.load(), std::this_thread::get_id());
}

TEST_F(SceneFileBackgroundLoad, ShutdownReleasesTheSceneOfARunningReadOnItsOwnThread)
{
    auto ref = std::make_unique<GatedSceneFileRef>(gate_);
    SceneEnd read;
    open(*ref, "world.wrl", read);
    ASSERT_EQ(manager_->requestLoad(*ref, 1.0f), kLoadStateQueued);
    ASSERT_TRUE(gate_.waitUntilEntered());
    ref.reset();

    std::atomic<std::thread::id> engineThread{};
    std::thread engine([&] {
        engineThread.store(std::this_thread::get_id());
        manager_->shutdown();
    });
    // Once shutdown has taken the manager's files, the read may end.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (manager_->queuedFileCount(wide("world.wrl").c_str()) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    gate_.open();
    engine.join();
    EXPECT_EQ(read.thread.load(), engineThread.load());
}

// A read that runs out of memory fails its load with a line of its own; the worker and the process go on.
TEST_F(SceneFileBackgroundLoad, AReadOutOfMemoryFailsItsLoad)
{
    OutOfMemorySceneFileRef ref;
    SceneEnd read;
    open(ref, "world.wrl", read);
    ASSERT_EQ(manager_->requestLoad(ref, 1.0f), kLoadStateQueued);
    ASSERT_TRUE(drainUntil(1)) << log_.all();
    EXPECT_LT(results_[0].result, 0);
    EXPECT_EQ(log_.count(testsupport::Level::Error, L"world.wrl: not read, out of memory"), 1u) << log_.all();
}

TEST_F(SceneFileBackgroundLoad, LoadNobodyWantsIsNotReadIntoItsScene)
{
    struct Case {
        const char* name;
        // What the requester does while the load waits for the worker; the second reference may join.
        std::function<void(std::unique_ptr<GSceneFileRef>& first, GSceneFileRef& second, const std::string& name,
                           GFile& file)>
            act;
        bool wanted;
    };
    const Case cases[] = {
        {"last reference let go", [](auto& first, auto&, auto&, GFile&) { first.reset(); }, false},
        {"cancelled", [](auto&, auto&, auto&, GFile& file) { file.cancel(); }, false},
        {"another reference still wants it",
         [this](auto& first, GSceneFileRef& second, const std::string& name, GFile&) {
             openAsync(second, name);
             EXPECT_EQ(second.file(), first->file());
             first.reset();
         },
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "world" + std::to_string(index++) + ".wrl";
        std::ofstream(path(name)) << kWorld;
        ParseGate gate;
        // The only worker is busy with another file until the gate opens.
        GatedSceneFileRef blocker(gate);
        SceneEnd blockerEnd;
        open(blocker, "world.wrl", blockerEnd);
        ASSERT_EQ(manager_->requestLoad(blocker, 1.0f), kLoadStateQueued);
        ASSERT_TRUE(gate.waitUntilEntered());

        auto first = std::make_unique<GSceneFileRef>();
        GSceneFileRef second;
        SceneEnd end;
        GFileHolder file(&open(*first, name, end));
        ASSERT_EQ(manager_->requestLoad(*first, 1.0f), kLoadStateQueued);
        c.act(first, second, name, *file);
        gate.open();
        results_.clear();
        ASSERT_TRUE(drainUntil(2)) << log_.all();

        auto* sceneFile = static_cast<GSceneFile*>(file.get());
        if (c.wanted) {
            EXPECT_EQ(results_[1].result, 0);
            ASSERT_NE(sceneFile->getScene(), nullptr);
            EXPECT_EQ(sceneFile->getScene()->children.getCount(), 1);
        } else {
            // Never read, and the scene let go of on this thread with the result.
            EXPECT_EQ(results_[1].result, kLoadResultFailed);
            EXPECT_EQ(file->loadState, kLoadStateCancelled);
            EXPECT_EQ(sceneFile->getScene(), nullptr);
            EXPECT_EQ(end.children.load(), 0);
            EXPECT_EQ(end.thread.load(), std::this_thread::get_id());
        }
        EXPECT_EQ(results_[1].file, file.get());
        blocker.release();
        manager_->purgeUnused();
    }
}

}  // namespace
