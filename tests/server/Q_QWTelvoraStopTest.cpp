#include "server/Q_QWTelvora.h"

#include <gtest/gtest.h>

#include <Poco/Thread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "core/GPlayer.h"
#include "server/MessageSink.h"

namespace {

class DroppingSink final : public MessageSink {
public:
    void sendMessage(const void*, size_t) override {}
    void sessionOutOfMemory() override { ++outOfMemory; }
    int outOfMemory = 0;
};

// The owner's stop reaches the browser's scripts before the owner waits for the session thread, so a
// script that never returns cannot keep the session alive.
TEST(Q_QWTelvoraStop, StopAlsoStopsTheBrowsersScripts)
{
    DroppingSink sink;
    Q_QWTelvora session(sink);
    ASSERT_TRUE(session.init("stop-test"));
    const std::atomic<bool>* flag = session.player()->scriptStopFlag();
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->load());
    session.stop();
    EXPECT_TRUE(flag->load());
}

// A pass that runs out of memory ends the session's loop. Sharing its process with other sessions, it tells
// its owner, whose connection closes; in a worker process the bad_alloc goes on and the process ends.
TEST(Q_QWTelvoraStop, RunningOutOfMemoryClosesTheSessionOrGoesOnToTheProcess)
{
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close);
        DroppingSink sink;
        Q_QWTelvora session(sink);
        ASSERT_TRUE(session.init("memory-test"));
        session.closeOnOutOfMemory(close);
        ASSERT_TRUE(session.post([] { throw std::bad_alloc(); }));
        if (close) {
            EXPECT_NO_THROW(session.run());
        } else {
            EXPECT_THROW(session.run(), std::bad_alloc);
        }
        EXPECT_EQ(sink.outOfMemory, close ? 1 : 0);
        // A closed session's loop has ended: it takes nothing more.
        if (close) {
            EXPECT_FALSE(session.post([] {}));
        }
    }
}

// Records the thread that lets it go: held by the browser, it goes with the session's engine.
class ReleaseProbe : public GvNode {
    RT_DECLARE_TYPE(ReleaseProbe);

    explicit ReleaseProbe(std::atomic<std::thread::id>* releasedOn) : releasedOn_(releasedOn) {}
    ~ReleaseProbe() override { releasedOn_->store(std::this_thread::get_id()); }

private:
    std::atomic<std::thread::id>* releasedOn_;
};

RT_DEFINE_ABSTRACT_TYPE(ReleaseProbe, GvNode)

// A session of create whose browser holds a probe that records where the engine is freed.
class Q_QWTelvoraRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = Q_QWTelvora::create(sink);
        ASSERT_TRUE(session->init("release-test"));
        session->player()->phantomGeometry.append(new ReleaseProbe(&releasedOn));
    }

    DroppingSink sink;
    std::atomic<std::thread::id> releasedOn{};
    std::shared_ptr<Q_QWTelvora> session;
};

// However a session's holds end, its engine is freed on the session's own thread: the last release, here on
// another thread as a viewer's command would make it, hands the session over and returns at once.
TEST_F(Q_QWTelvoraRelease, TheLastReleaseFreesTheSessionOnItsOwnThread)
{
    std::atomic<std::thread::id> sessionThread{};
    session->post([&sessionThread] { sessionThread = std::this_thread::get_id(); });
    Poco::Thread thread;
    session->runOn(thread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (sessionThread.load() == std::thread::id{} && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::shared_ptr<Q_QWTelvora> viewerCopy = session;
    session->stop();
    session.reset();
    std::thread viewer([&viewerCopy] { viewerCopy.reset(); });
    viewer.join();
    thread.join();
    EXPECT_NE(sessionThread.load(), std::thread::id{});
    EXPECT_EQ(releasedOn.load(), sessionThread.load());
}

// A session whose thread never ran is freed where its last hold goes.
TEST_F(Q_QWTelvoraRelease, ASessionThatNeverRanIsFreedInPlace)
{
    session.reset();
    EXPECT_EQ(releasedOn.load(), std::this_thread::get_id());
}

}  // namespace
