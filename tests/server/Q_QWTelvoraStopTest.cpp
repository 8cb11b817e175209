#include "server/Q_QWTelvora.h"

#include <gtest/gtest.h>

#include <new>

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

}  // namespace
