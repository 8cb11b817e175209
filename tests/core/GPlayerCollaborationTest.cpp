// The browser's side of a collaboration: the log-in it holds, the overlay while connected and its
// withdrawal, and the log-out when the world goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "core/GPlayerHandle.h"
#include "core/GWorldClock.h"
#include "core/GWorldServices.h"
#include "nodes/networking/GvEventStreamSensor.h"
#include "nodes/networking/GvNetConnection.h"
#include "vrml/GvVectorFields.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/networking/GvUserData.h"
#include "vrml/GvNumericFields.h"
#include "support/CollabTestServer.h"
#include "support/WorldPlayer.h"

namespace {

using collabtest::Bytes;
using collabtest::CollabTestServer;
using collabtest::Cursor;

// Runs the browser and a test server in one thread. Neither makes progress by itself: the loops
// below alternate the player's events with the server's pump, and a test moves on when a message
// or state it waits for appears.
class BrowserCollaboration : public testsupport::ScriptWorld {
protected:
    void SetUp() override
    {
        // The base class goes first, since configure() needs the player it provides.
        ScriptWorld::SetUp();
        configure(*player);
    }

    // The browser's settings: the server's host allowed, the tests' keys.
    void configure(GPlayer& browser)
    {
        // Named after the server's port: test processes running side by side share the temporary folder.
        const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                           ("collaboration-" + std::to_string(server.port()) + ".properties");
        // The stream is a temporary that ends with this statement, so the file is written and
        // closed before it is loaded.
        std::ofstream(file) << "Network.allowedHosts = 127.0.0.1:" << server.port() << "\n"
                            << "Collaboration.sendKey = " << collabtest::kSendKey << "\n"
                            << "Collaboration.sendIV = " << collabtest::kSendIV << "\n"
                            << "Collaboration.receiveKey = " << collabtest::kReceiveKey << "\n"
                            << "Collaboration.receiveIV = " << collabtest::kReceiveIV << "\n";
        browser.loadConfiguration(file.wstring().c_str());
        std::filesystem::remove(file);
    }

    // Runs frames until the condition holds. It is tested before the first frame and once more at
    // the end, so the result is the state itself and not whether time ran out. The limit of two
    // minutes keeps a lost message from hanging the test.
    bool framesUntil(const std::function<bool()>& done)
    {
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < ceiling) {
            player->worldClock().processEvents();
            server.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // Messages are not cleared between steps, so this stays true once the type has arrived. To
    // wait for a further message of the same type, use count().
    bool received(char type)
    {
        if (server.connectionCount() == 0)
            return false;
        for (const collabtest::Received& message : server.messages())
            if (message.type() == static_cast<uint8_t>(type))
                return true;
        return false;
    }

    // The newest message of that type the server has, or null.
    const collabtest::Received* last(char type)
    {
        // Goes through the whole list and keeps the latest match. Callers dereference the result
        // directly, so they first wait until received() is true for the type.
        const collabtest::Received* found = nullptr;
        if (server.connectionCount() > 0)
            for (const collabtest::Received& message : server.messages())
                if (message.type() == static_cast<uint8_t>(type))
                    found = &message;
        return found;
    }
    size_t count(char type)
    {
        size_t n = 0;
        if (server.connectionCount() > 0)
            for (const collabtest::Received& message : server.messages())
                n += message.type() == static_cast<uint8_t>(type) ? 1 : 0;
        return n;
    }

    // Loads the world (a NetConnection N to the server, a QWCollaborate and what body adds) and logs in as 7.
    void loggedInWorld(const std::string& body)
    {
        // The log-in is requested before the world is loaded, so it is already pending when the
        // world's collaboration node appears.
        player->worldServices().requestLogin(L"me", L"", L"");
        ASSERT_TRUE(load("DEF N NetConnection { protocol 3 address \"127.0.0.1\" port " +
                         std::to_string(server.port()) + " }\nDEF C QWCollaborate { connection USE N }\n" + body));
        ASSERT_TRUE(framesUntil([&] { return received('h'); })) << reporter.all();
        // The exchange is strictly in turn: the browser's 'h' is answered with 'h', its 'l' with
        // 'A'. The 7 in the 'A' is the session id that later appears as the lock's owner.
        server.send(Bytes('h').u8(4).u8(0));
        ASSERT_TRUE(framesUntil([&] { return received('l'); }));
        server.send(Bytes('A').u8(0).i32(7).zstr("me").zstr(""));
        auto* net = named<GvNetConnection>(L"N");
        ASSERT_TRUE(framesUntil([&] { return net->state() == GvNetConnection::kLoggedIn; }));
    }

    // Runs a fixed number of frames. This is for showing that something does not happen, where
    // there is no condition to wait for.
    void framesFor(int count)
    {
        for (int i = 0; i < count; ++i) {
            player->worldClock().processEvents();
            server.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    CollabTestServer server;
};

TEST_F(BrowserCollaboration, TheWorldsCollaborationNodeLogsInShowsTheOverlayAndLogsOutWithTheWorld)
{
    player->worldServices().requestLogin(L"me", L"pw", L"");
    ASSERT_TRUE(load("DEF N NetConnection { protocol 3 address \"127.0.0.1\" port " + std::to_string(server.port()) +
                     " }\nDEF C QWCollaborate { connection USE N }\n"));
    ASSERT_TRUE(framesUntil([&] { return received('h'); })) << reporter.all();
    // The pending log-in is used up once the node has taken it over. The overlay follows later: it
    // is requested when the log-in message goes out, and no longer merely requested after the
    // server's 'A' and 'P'.
    EXPECT_NE(player->worldServices().collaborationNode(), nullptr);
    EXPECT_FALSE(player->worldServices().isLoginPending());
    EXPECT_FALSE(player->worldServices().isOverlayRequestedOnly());

    server.send(Bytes('h').u8(4).u8(0));
    ASSERT_TRUE(framesUntil([&] { return received('l'); }));
    EXPECT_TRUE(player->worldServices().isOverlayRequestedOnly());
    // Message 0 is the greeting, so the log-in is message 1. The name and password are those given
    // to requestLogin().
    Cursor login{server.messages()[1].message, server.connection().tokens};
    EXPECT_EQ(login.zstr(), "me");
    EXPECT_EQ(login.zstr(), "pw");

    server.send(Bytes('A').u8(0).i32(5).zstr("me").zstr(""));
    server.send(Bytes('P').i32(0), true);
    ASSERT_TRUE(framesUntil([&] { return !player->worldServices().isOverlayRequestedOnly(); }));

    // Replacing the world removes the collaboration node at once, but the 'q' reaches the server
    // only when further frames have run.
    ASSERT_TRUE(load("Group { }\n"));
    EXPECT_EQ(player->worldServices().collaborationNode(), nullptr);
    ASSERT_TRUE(framesUntil([&] { return received('q'); }));
}

// Added after the nodes of loggedInWorld(), which define N. The route to T shows whether a value
// taken from the network also leaves the sensor as an event.
const char* const kSensorWorld = R"(
DEF S EventStreamSensor {
  connection USE N
  streamName "ball"
  lockMode "weak"
  exposedField SFVec3f position 0 0 0
  eventOut SFFloat said
}
DEF T Transform { }
ROUTE S.position TO T.set_translation
)";

TEST_F(BrowserCollaboration, AWeakLockSensorSendsOnlyWhileItHoldsTheLockAndAppliesTheSnapshotFirst)
{
    loggedInWorld(kSensorWorld);
    ASSERT_TRUE(framesUntil([&] { return received('S'); }));
    Cursor subscription{last('S')->message, server.connection().tokens};
    EXPECT_EQ(subscription.token(), "ball");
    auto* sensor = named<GvEventStreamSensor>(L"S");
    // The cast relies on the type declared for position in the world text above.
    auto* position = static_cast<GvSFVec3f*>(sensor->getInterfaceFieldByName(L"position"));
    ASSERT_NE(position, nullptr);

    // An event before the snapshot is ignored; the snapshot is applied and not sent back.
    server.send(Bytes('e').define(1, "ball").define(2, "position").u8(29).f32(9).f32(9).f32(9));
    // Numbers 1 and 2 stand for "ball" and "position", as defined by the message before; the later
    // messages use them in place of the names.
    server.send(Bytes('s').varint(1).varint(0).varint(2).u8(29).f32(1).f32(2).f32(3).endMarker());
    ASSERT_TRUE(framesUntil([&] { return sensor->initialized.getValue() != 0; }));
    EXPECT_FLOAT_EQ(position->getValue().x, 1);
    // The transform received the value over the route, so applying a snapshot sends events within
    // the world even though nothing goes back to the server.
    EXPECT_FLOAT_EQ(named<GvTransform>(L"T")->translation.getValue().y, 2);
    framesFor(10);
    EXPECT_EQ(count('e'), 0u);

    // Without the lock nothing goes out.
    send(L"S", L"position", L"4 5 6");
    framesFor(10);
    EXPECT_EQ(count('e'), 0u);

    send(L"S", L"requestLock", L"TRUE");
    ASSERT_TRUE(framesUntil([&] { return received('L'); }));
    Cursor request{last('L')->message, server.connection().tokens};
    EXPECT_EQ(request.token(), "ball");
    EXPECT_EQ(request.u8(), 2);
    // The browser chooses this handle, and the server's grant below repeats it to tell which
    // request it answers.
    const uint16_t handle = request.u16();
    server.send(Bytes('L').varint(1).u8(5).u16(handle));
    ASSERT_TRUE(framesUntil([&] { return sensor->hasLock.getValue() != 0; }));
    auto* owner = rtCast<GvUserData>(sensor->lockOwner.getValue());
    ASSERT_NE(owner, nullptr);
    // The owner is this browser itself, under the session id given at log-in.
    EXPECT_EQ(owner->sessionId.getValue(), 7);

    send(L"S", L"position", L"7 8 9");
    ASSERT_TRUE(framesUntil([&] { return received('e'); }));
    Cursor event{last('e')->message, server.connection().tokens};
    EXPECT_EQ(event.token(), "ball");
    EXPECT_EQ(event.token(), "position");
    EXPECT_EQ(event.u8(), 29);
    EXPECT_FLOAT_EQ(event.f32(), 7);

    // A user eventOut never sends; a value of the wrong wire type is ignored.
    static_cast<GvSFFloat*>(sensor->getInterfaceFieldByName(L"said"))->setValue(2.0f);
    server.send(Bytes('e').varint(1).varint(2).u8(25).f32(0).f32(0));
    framesFor(10);
    // Still the one event sent while holding the lock: neither the eventOut nor the message with
    // the other type byte has added to it, and x keeps the 7 set locally.
    EXPECT_EQ(count('e'), 1u);
    EXPECT_FLOAT_EQ(position->getValue().x, 7);

    // An event of another participant is applied, not sent back; its taking the lock ends ours.
    server.send(Bytes('e').varint(1).varint(2).u8(29).f32(-3).f32(0).f32(0));
    // Sent after the event, so waiting for the lock to drop also covers the event before it. The
    // owner is now 9 and not our 7.
    server.send(Bytes('L').varint(1).u8(6).i32(9));
    ASSERT_TRUE(framesUntil([&] { return sensor->hasLock.getValue() == 0; }));
    EXPECT_FLOAT_EQ(position->getValue().x, -3);
    framesFor(10);
    EXPECT_EQ(count('e'), 1u);
}

TEST_F(BrowserCollaboration, SensorsOfAPrototypeRegisterEveryCopy)
{
    loggedInWorld(R"(
PROTO Shared [ field SFNode conn NULL field SFString mode "" ] {
  EventStreamSensor { connection IS conn streamName "p" lockMode IS mode exposedField SFFloat value 0 }
}
Shared { conn USE N mode "weak" }
Shared { conn USE N mode "strong" }
)");
    std::vector<IStreamerList::Entry> streamers;
    named<GvNetConnection>(L"N")->findStreamers(GString(L"p"), streamers);
    // Exactly two, one for each Shared in the world, although both use the same stream name.
    ASSERT_EQ(streamers.size(), 2u);
    ASSERT_TRUE(framesUntil([&] { return count('S') >= 2; }));
    // Each copy keeps its own lock mode: weak asks with 2, strong with 1.
    for (const IStreamerList::Entry& entry : streamers)
        dynamic_cast<GvEventStreamSensor&>(*entry.first).requestLock.setValue(true);
    // The server does not answer these requests; the test needs only their contents.
    ASSERT_TRUE(framesUntil([&] { return count('L') >= 2; }));
    std::vector<int> operations;
    // Reads the messages from the start with the connection's token table. The stream names of the
    // 'S' messages are read through it first, ahead of those in the 'L' messages, even though
    // their text is not used.
    for (const collabtest::Received& message : server.messages()) {
        Cursor cursor{message.message, server.connection().tokens};
        if (message.type() == 'S')
            cursor.token();
        if (message.type() == 'L') {
            cursor.token();
            operations.push_back(cursor.u8());
        }
    }
    // The order of the two requests does not matter, so the operations are sorted before the
    // comparison.
    std::sort(operations.begin(), operations.end());
    EXPECT_EQ(operations, (std::vector<int>{1, 2}));
}

// Two browsers read the same world; the server answers both and passes each one's events to the other.
TEST_F(BrowserCollaboration, WhatOneBrowserSetsMovesTheOthersBox)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/networking/collab-move.wrl");
    std::string world((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Puts the server's actual port in place of the six characters "port 9". The world file has to
    // contain them, since replace() throws when find() returns npos.
    world.replace(world.find("port 9"), 6, "port " + std::to_string(server.port()));
    // Declared before the second browser, so it outlives the player that reports to it.
    testsupport::RecordingReporter otherReporter;
    GPlayerHandle other = GPlayer::create();
    other->setReporter(&otherReporter);
    // Uses the same file name as the first browser, whose file was removed after loading, and so
    // connects to the same server.
    configure(*other);
    ASSERT_TRUE(load(world));
    ASSERT_TRUE(loadInto(*other, otherReporter, world));
    // No frame is drawn here, so no walk starts the Scripts that send the log-ins: started by hand.
    script(L"L").initialize();
    rtCast<GvScript>(other->getScene()->getNameSpace()->findNodeByText(L"L"))->initialize();

    // The server's part: hello, login, an empty snapshot, and every event passed on to the other browser.
    std::vector<size_t> handled;
    // Answers what has arrived since the last call. For each connection, handled holds the number
    // of messages already dealt with, so no message is answered twice.
    const auto serve = [&] {
        // Connections may appear between calls: resize() keeps the existing counts and starts new
        // ones at 0.
        handled.resize(server.connectionCount(), 0);
        for (size_t c = 0; c < server.connectionCount(); ++c) {
            CollabTestServer::Connection& connection = server.connection(c);
            for (; handled[c] < connection.messages.size(); ++handled[c]) {
                const collabtest::Received& message = connection.messages[handled[c]];
                Cursor cursor{message.message, connection.tokens};
                if (message.type() == 'h') {
                    server.sendTo(connection, Bytes('h').u8(4).u8(0).data);
                } else if (message.type() == 'l') {
                    // Connection 0 becomes session 1 and connection 1 session 2, so the two
                    // browsers have different ids.
                    server.sendTo(connection, Bytes('A').u8(0).i32(static_cast<int32_t>(c + 1)).zstr("u").zstr("").data);
                } else if (message.type() == 'S') {
                    // Gives the stream number 1 on this connection and lists no fields, which is
                    // enough for the sensor to count as initialized.
                    server.sendTo(connection, Bytes('s').define(1, cursor.token()).varint(0).endMarker().data);
                } else if (message.type() == 'e' && server.connectionCount() == 2) {
                    // Token numbers belong to one connection, so the names are read with the
                    // sender's table and defined anew as 5 and 6 for the receiver. The value
                    // behind them is copied byte for byte from the cursor's position.
                    const std::string stream = cursor.token();
                    const std::string field = cursor.token();
                    Bytes passed('e');
                    passed.define(5, stream).define(6, field).raw(message.message.data() + cursor.at, cursor.remaining());
                    // With two connections, 1 - c is the other one: 0 gives 1 and 1 gives 0. This
                    // is why the branch asks for a count of exactly 2.
                    server.sendTo(server.connection(1 - c), passed.data);
                }
            }
        }
    };
    // Like framesUntil(), but it drives both browsers, and the server's answers follow each pump
    // so that new messages are handled in the same round.
    const auto bothFrames = [&](const std::function<bool()>& done) {
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < ceiling) {
            player->worldClock().processEvents();
            other->worldClock().processEvents();
            server.pump();
            serve();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    auto* sensorA = named<GvEventStreamSensor>(L"S");
    auto* sensorB = rtCast<GvEventStreamSensor>(other->getScene()->getNameSpace()->findNodeByText(L"S"));
    ASSERT_NE(sensorB, nullptr);
    // Both sensors need their snapshot before anything is set, because a sensor ignores events
    // that come before it.
    ASSERT_TRUE(bothFrames([&] { return sensorA->initialized.getValue() != 0 && sensorB->initialized.getValue() != 0; }))
        << reporter.all() << otherReporter.all();

    send(L"S", L"position", L"-3 0.5 0");
    auto* boxB = rtCast<GvTransform>(other->getScene()->getNameSpace()->findNodeByText(L"T"));
    // Comparing for equality works here because -3 has an exact float value and the bytes are
    // passed on unchanged.
    ASSERT_TRUE(bothFrames([&] { return boxB->translation.getValue().x == -3.0f; }));
    EXPECT_FLOAT_EQ(boxB->translation.getValue().y, 0.5f);
    // Applied on B and not sent back: A's box stays where A put it, and the server saw one event.
    size_t events = 0;
    // Counts over both connections. Had B sent the value back after applying it, there would be at
    // least two events.
    for (size_t c = 0; c < server.connectionCount(); ++c)
        for (const collabtest::Received& message : server.connection(c).messages)
            events += message.type() == 'e' ? 1 : 0;
    EXPECT_EQ(events, 1u);
    // This player is local to the test, so it is shut down here, while its reporter and the server
    // still exist.
    other->shutdown();
}

}  // namespace
