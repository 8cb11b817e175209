// The browser's side of a collaboration: the log-in it holds, the overlay while connected and its
// withdrawal, and the log-out when the world goes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/GWorldClock.h"
#include "core/GWorldServices.h"
#include "support/CollabTestServer.h"
#include "support/WorldPlayer.h"

namespace {

using collabtest::Bytes;
using collabtest::CollabTestServer;
using collabtest::Cursor;

class BrowserCollaboration : public testsupport::ScriptWorld {
protected:
    void SetUp() override
    {
        ScriptWorld::SetUp();
        const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "collaboration.properties";
        std::ofstream(file) << "Network.allowedHosts = 127.0.0.1:" << server.port() << "\n"
                            << "Collaboration.sendKey = " << collabtest::kSendKey << "\n"
                            << "Collaboration.sendIV = " << collabtest::kSendIV << "\n"
                            << "Collaboration.receiveKey = " << collabtest::kReceiveKey << "\n"
                            << "Collaboration.receiveIV = " << collabtest::kReceiveIV << "\n";
        player->loadConfiguration(file.wstring().c_str());
        std::filesystem::remove(file);
    }

    bool framesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000 && !done(); ++i) {
            player->worldClock().processEvents();
            server.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    bool received(char type)
    {
        if (server.connectionCount() == 0)
            return false;
        for (const collabtest::Received& message : server.messages())
            if (message.type() == static_cast<uint8_t>(type))
                return true;
        return false;
    }

    CollabTestServer server;
};

TEST_F(BrowserCollaboration, TheWorldsCollaborationNodeLogsInShowsTheOverlayAndLogsOutWithTheWorld)
{
    player->worldServices().requestLogin(L"me", L"pw", L"");
    ASSERT_TRUE(load("DEF N NetConnection { protocol 3 address \"127.0.0.1\" port " + std::to_string(server.port()) +
                     " }\nDEF C QWCollaborate { connection USE N }\n"));
    ASSERT_TRUE(framesUntil([&] { return received('h'); })) << reporter.all();
    EXPECT_NE(player->worldServices().collaborationNode(), nullptr);
    EXPECT_FALSE(player->worldServices().isLoginPending());
    EXPECT_FALSE(player->worldServices().isOverlayRequestedOnly());

    server.send(Bytes('h').u8(4).u8(0));
    ASSERT_TRUE(framesUntil([&] { return received('l'); }));
    EXPECT_TRUE(player->worldServices().isOverlayRequestedOnly());
    Cursor login{server.messages()[1].message, server.connection().tokens};
    EXPECT_EQ(login.zstr(), "me");
    EXPECT_EQ(login.zstr(), "pw");

    server.send(Bytes('A').u8(0).i32(5).zstr("me").zstr(""));
    server.send(Bytes('P').i32(0), true);
    ASSERT_TRUE(framesUntil([&] { return !player->worldServices().isOverlayRequestedOnly(); }));

    ASSERT_TRUE(load("Group { }\n"));
    EXPECT_EQ(player->worldServices().collaborationNode(), nullptr);
    ASSERT_TRUE(framesUntil([&] { return received('q'); }));
}

}  // namespace
