#include "server/Q_QWTelvora.h"

#include <gtest/gtest.h>

#include "core/GPlayer.h"
#include "server/MessageSink.h"

namespace {

class DroppingSink final : public MessageSink {
public:
    void sendMessage(const void*, size_t) override {}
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

}  // namespace
