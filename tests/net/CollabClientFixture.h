#pragma once
// A collaboration client against the tests' loopback server, with a clock the test sets and recorders of
// everything the client calls back.

#include "net/CColaborateClient_impl.h"
#include "net/CFieldValue.h"
#include "net/IColaborateClientEvents.h"
#include "net/IStreamer.h"
#include "net/IStreamerList.h"
#include "support/CollabTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace collabtest {

inline std::string utf8(const GString& text)
{
    return stringToUtf8(text);
}

// Every consumer call as one line.
class RecordingConsumer : public IColaborateClientEvents {
public:
    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::vector<int32_t> disconnections;

    void onDisconnected(int32_t status) override
    {
        disconnections.push_back(status);
        log.push_back("disconnected " + std::to_string(status));
    }
    void onLoginResult(bool accepted, const GString& nickname, int32_t sessionId, const GString& avatar) override
    {
        log.push_back("login " + std::to_string(accepted) + " " + utf8(nickname) + " " + std::to_string(sessionId) +
                      " " + utf8(avatar));
    }
    void onUserPose(int32_t sessionId, const Point3<float>& position, const Rotation&) override
    {
        std::ostringstream line;
        line << "pose " << sessionId << " " << position.x << "," << position.y << "," << position.z;
        log.push_back(line.str());
    }
    void onUserRecord(int32_t kind, int32_t sessionId, const GString& nickname, const GString&,
                      const Point3<float>&, const Rotation&) override
    {
        log.push_back("user " + std::to_string(kind) + " " + std::to_string(sessionId) + " " + utf8(nickname));
    }
    void onChat(const std::vector<GString>& texts, int32_t sessionId) override
    {
        log.push_back("chat " + std::to_string(sessionId) + " " + utf8(texts.at(0)));
    }
    void onAttention() override { log.push_back("attention"); }
    void onConnectionStatus(bool connected) override { log.push_back("connection " + std::to_string(connected)); }
    void onMessage(int32_t, bool, const GString& text) override { messages.push_back(utf8(text)); }
    void onAnnouncement(const GString& text, uint16_t number, const Poco::UUID&) override
    {
        log.push_back("announcement " + utf8(text) + " " + std::to_string(number));
    }
    IColaborateUser* findUser(int32_t) override { return nullptr; }
    IColaborateUser* getOwnUser() override { return nullptr; }

    bool saidMessage(const std::string& text) const
    {
        for (const std::string& message : messages) {
            if (message == text)
                return true;
        }
        return false;
    }
};

// A directory with one streamer per registered stream name; every call as one line.
class RecordingStreams : public IStreamerList, public IStreamer {
public:
    std::map<std::string, int32_t> indexes;
    std::vector<std::string> log;

    void findStreamers(const GString& stream, std::vector<Entry>& out) override
    {
        const auto found = indexes.find(utf8(stream));
        if (found != indexes.end())
            out.emplace_back(this, found->second);
    }
    void onStreamValue(int32_t index, const GString& field, const CFieldValue& value, bool isEvent) override
    {
        std::ostringstream line;
        line << (isEvent ? "event " : "value ") << index << " " << utf8(field) << " type " << int(value.type);
        if (value.type == CWireType::kSFFloat || value.type == CWireType::kSFVec3f)
            line << " " << value.floats[0];
        log.push_back(line.str());
    }
    void onStreamInitialized(int32_t index) override { log.push_back("initialized " + std::to_string(index)); }
    void onLockAnswer(int32_t index, bool granted) override
    {
        log.push_back("lock " + std::to_string(index) + " " + std::to_string(granted));
    }
    void onLockOwner(int32_t index, int32_t owner) override
    {
        log.push_back("owner " + std::to_string(index) + " " + std::to_string(owner));
    }
};

class CollabClientTest : public ::testing::Test {
protected:
    static constexpr int64_t kStart = 1700000000000000;

    void SetUp() override
    {
        CClientEnvironment environment;
        environment.clock = [this] { return clock; };
        environment.seed = 1234;
        client = CColaborateClient_impl::create(testKeys(), environment);
        client.get()->setEventConsumer(&consumer);
        client.get()->setStreamDirectory(&streams);
    }

    CColaborateClient_impl& c() { return *client.get(); }

    // One frame of the owner's loop, then the server's turn.
    void pump()
    {
        for (int i = 0; i < 100 && c().process(); ++i) {
        }
        server.pump();
    }

    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 120000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool waitForMessages(size_t count)
    {
        return pumpUntil([&] { return server.connectionCount() > 0 && server.messages().size() >= count; });
    }

    // Connected and the server's hello of version 4 handled: state 4.
    void connectToHello()
    {
        const size_t before = server.connectionCount();
        c().connect(L"127.0.0.1", server.port());
        ASSERT_TRUE(pumpUntil([&] { return server.connectionCount() > before && !server.messages().empty(); }));
        server.send(Bytes('h').u8(4).u8(0));
        ASSERT_TRUE(pumpUntil([&] { return c().getState() == CColaborateClientCore::kReadyToLogin; }));
    }

    // Logged in as session 7; the login and the first pose have reached the server.
    void connectAndLogin()
    {
        const size_t before = server.connectionCount();
        c().connect(L"127.0.0.1", server.port());
        c().setCredentials(L"user", L"secret", L"");
        ASSERT_TRUE(pumpUntil([&] { return server.connectionCount() > before && !server.messages().empty(); }));
        server.send(Bytes('h').u8(4).u8(0));
        ASSERT_TRUE(waitForMessages(2));
        server.send(Bytes('A').u8(0).i32(7).zstr("nick").zstr("avatar"));
        ASSERT_TRUE(waitForMessages(3));
        ASSERT_EQ(c().getState(), CColaborateClientCore::kLoggedIn);
    }

    // The types of what the newest connection received, as text.
    std::string types()
    {
        std::string out;
        for (const Received& received : server.messages())
            out.push_back(static_cast<char>(received.type()));
        return out;
    }

    Cursor cursor(size_t index) { return Cursor{server.messages().at(index).message, server.connection().tokens}; }

    int64_t clock = kStart;
    CollabTestServer server;
    RecordingConsumer consumer;
    RecordingStreams streams;
    ComRef<CColaborateClient_impl> client;
};

}  // namespace collabtest
