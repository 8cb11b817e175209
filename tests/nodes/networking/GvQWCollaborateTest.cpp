/*
 * Runs a collaboration node and its network connection against a test server on the loopback
 * address, all in one thread. The fixture gives both nodes one browser whose services record what
 * happens; each test logs in by sending the server's replies by hand, then sends messages or sets
 * fields. A frame ticks the node, updates the connection and then pumps the server, so an answer
 * is seen in a later frame and tests wait for a visible state instead of counting frames. Checks
 * read the node's fields, the recorded host and reporter, and the bytes that reached the server.
 */
#include "nodes/networking/GvQWCollaborate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CollabNodeSupport.h"
#include "nodes/keydevicesensor/EventLog.h"
#include "support/CollabTestServer.h"
#include "support/FixedTextureServices.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"

namespace {

using collabtest::Bytes;
using collabtest::CollabTestServer;
using collabtest::Cursor;
using keysensortest::EventLog;

// Recorded texts are compared as UTF-8 so that a failed expectation prints readable characters.
std::string narrow(const GString& text)
{
    return stringToUtf8(text);
}

struct QWCollaborateTest : ::testing::Test {
    QWCollaborateTest()
    {
        browser.worldServices = &host;
        browser.reporter = &reporter;
        browser.textureServices = &textures;
        collabtest::addTestKeys(host.config());
        // The permission here and net.port below both take the port from the server object, so
        // they agree whatever port it listens on.
        host.allow(server.port());
        // The casts give both list elements one pointer type; without them the braced list has no
        // common type to deduce.
        for (GvNode* each : {static_cast<GvNode*>(&net), static_cast<GvNode*>(&node)})
            each->setBrowser(&browser);
        net.protocol.setValue(GvNetConnection::kCollaboration);
        net.port.setValue(server.port());
        net.address.setValue(GString(L"127.0.0.1"));
        node.connection.setValue(&net);
        node.sceneName.setValue(L"room.wrl");
    }

    // One frame as the browser runs it: ticked nodes, then the connections; then the server's turn.
    void frame()
    {
        browser.time += 0.04;
        node.tick(browser.time);
        net.updateConnection();
        server.pump();
    }

    // Tests the condition before each frame, so one that already holds runs no frame. The limit is
    // 3000 frames, which is 120 s of browser time and at least 3 s of real time; the sleep gives
    // the sockets time to deliver. The last return looks once more at what the final frame
    // brought.
    bool framesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000; ++i) {
            if (done())
                return true;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // Logged in as session 7 with the texts of "tryLogin".
    void logIn()
    {
        // The server must have the client's first message before it answers. Tests index the
        // received list from here on: 0 is the greeting, 1 the login texts, and a later chat line
        // is read at 3.
        ASSERT_TRUE(framesUntil([&] { return server.connectionCount() == 1 && !server.messages().empty(); }));
        server.send(Bytes('h').u8(4).u8(0));
        // The overlay shows that the client has handled the 'h' reply; tryLogin is set after that.
        ASSERT_TRUE(framesUntil([&] { return host.overlay; }));
        node.tryLogin.setValue(GString(L"me"));
        ASSERT_TRUE(framesUntil([&] { return server.messages().size() >= 2; }));
        server.send(Bytes('A').u8(0).i32(7).zstr("nick").zstr("av"));
        ASSERT_TRUE(framesUntil([&] { return net.state() == GvNetConnection::kLoggedIn; }));
    }

    // The index must be below users.getCount(), so tests wait for the count before they call this.
    // The cast relies on the list holding user data nodes.
    GvUserData& user(int32_t index) { return *static_cast<GvUserData*>(node.users.get1Value(index)); }

    CollabTestServer server;
    FixedTextureServices textures;
    collabnodetest::TestCollaborationHost host;
    RecordingBrowserServices browser;
    testsupport::RecordingReporter reporter;
    GvNetConnection& net = *new GvNetConnection;
    GvQWCollaborate& node = *new GvQWCollaborate;
    // Declared last and therefore destroyed first: the nodes are let go while the server, host,
    // browser and reporter they were given still exist.
    GvNodeHandle heldNet{&net};
    GvNodeHandle heldNode{&node};
};

TEST_F(QWCollaborateTest, ALoneLoginMakesTheOwnUserFromOneTryLoginString)
{
    EventLog log;
    // Watching starts before the login so that the events the login itself sends are recorded.
    log.watch(node, {L"loginResult", L"sessionId"});
    logIn();
    EXPECT_EQ(host.collaborationNode(), &node);
    // Four single bytes stand before the scene name and are read past to reach it.
    Cursor hello{server.messages()[0].message, server.connection().tokens};
    hello.u8();
    hello.u8();
    hello.u8();
    hello.u8();
    EXPECT_EQ(hello.zstr(), "room.wrl");
    Cursor login{server.messages()[1].message, server.connection().tokens};
    // tryLogin was given one string, so the two texts that follow it in the message go out empty.
    EXPECT_EQ(login.zstr(), "me");
    EXPECT_EQ(login.zstr(), "");
    EXPECT_EQ(login.zstr(), "");

    ASSERT_EQ(node.users.getCount(), 1);
    EXPECT_EQ(user(0).idx.getValue(), 0);
    EXPECT_EQ(user(0).sessionId.getValue(), 7);
    EXPECT_EQ(narrow(user(0).loginState.getValue()), "logged-in");
    EXPECT_EQ(narrow(user(0).nickname.getValue()), "nick");
    EXPECT_EQ(node.getOwnUser(), &user(0));
    // The order counts as well: sessionId is sent before loginResult, so a script woken by
    // loginResult can already read the session.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"sessionId=7", "loginResult=TRUE"}));

    bool clientPrefix = false;
    for (const testsupport::Record& record : reporter.records())
        clientPrefix = clientPrefix || record.text == L"QW Collaborate Client: Login successfull.";
    EXPECT_TRUE(clientPrefix);
}

TEST_F(QWCollaborateTest, AnEndpointRegisteringWhileLoggedInIsToldSoAtOnce)
{
    logIn();
    collabnodetest::RecordingEndpoint late;
    net.registerStreamer(GString(L"s"), &late);
    // No frame runs between registering and this check, so the notice has to come from the
    // registration itself, and just once.
    EXPECT_EQ(late.told, std::vector<int32_t>{2});
    // The endpoint is a local that ends before the connection does, so it must be unregistered
    // here.
    net.unregisterStreamer(GString(L"s"), &late);
}

TEST_F(QWCollaborateTest, MeSayStringsGoOutAsOneText)
{
    logIn();
    const wchar_t* texts[] = {L"hel", L"lo"};
    node.meSay.setValues(2, texts);
    // The fourth message is the chat line; the two strings arrive joined without a separator,
    // "hel" and "lo" as "hello".
    ASSERT_TRUE(framesUntil([&] { return server.messages().size() >= 4; }));
    Cursor chat{server.messages()[3].message, server.connection().tokens};
    EXPECT_EQ(server.messages()[3].type(), 'c');
    chat.u8();
    EXPECT_EQ(chat.zstr(), "hello");
}

TEST_F(QWCollaborateTest, UsersComeAndGoWithTheirIndexesAndDisconnectionRemovesThemAll)
{
    logIn();
    // In a 'J' message a 1 opens a joining user with number, two texts and pose, a 2 opens a
    // leaving user with the number alone, and a 0 ends the list.
    server.send(Bytes('J').u8(1).i32(20).zstr("A").zstr("").pose(3, 4, 0).u8(1).i32(30).zstr("B").zstr("").pose(0, 0, 0).u8(0));
    server.send(Bytes('C').i32(30).u8(1).zstr("hi"));
    ASSERT_TRUE(framesUntil([&] { return node.users.getCount() == 3 && user(2).chat.getCount() == 1; }));
    // Distances are measured from userPos: from (3, 0, 0) to user 20 at (3, 4, 0) is 4, and to the
    // own user, still at the origin, 3.
    node.userPos.setValue(Point3<float>{3, 0, 0});
    frame();
    EXPECT_FLOAT_EQ(user(1).distance.getValue(), 4.0f);
    EXPECT_FLOAT_EQ(user(0).distance.getValue(), 3.0f);
    EXPECT_EQ(narrow(user(2).chat[0]), "hi");
    // These handles keep the two user nodes alive after the list drops them, so their last
    // loginState can still be read.
    GvNodeHandle a(&user(1));
    GvNodeHandle b(&user(2));

    EventLog log;
    log.watch(node, {L"hasLeft"});
    server.send(Bytes('J').u8(2).i32(20).u8(0));
    ASSERT_TRUE(framesUntil([&] { return node.users.getCount() == 2; }));
    EXPECT_EQ(log.take().size(), 1u);
    EXPECT_EQ(node.hasLeft.getValue(), nullptr);
    EXPECT_EQ(narrow(static_cast<GvUserData*>(a.get())->loginState.getValue()), "left");
    // User 30 moves up from place 2 to place 1 when user 20 goes, and its idx follows.
    EXPECT_EQ(&user(1), b.get());
    EXPECT_EQ(user(1).idx.getValue(), 1);

    GvNodeHandle own(&user(0));
    server.send(Bytes('q').u8(0));
    ASSERT_TRUE(framesUntil([&] { return node.users.getCount() == 0; }));
    EXPECT_EQ(narrow(static_cast<GvUserData*>(b.get())->loginState.getValue()), "logout");
    EXPECT_EQ(narrow(static_cast<GvUserData*>(own.get())->loginState.getValue()), "logout");
    // The first take emptied the log, so these two events are the own user and user 30 leaving at
    // the logout.
    EXPECT_EQ(log.take().size(), 2u);
    EXPECT_FALSE(host.overlay);
}

// A server that lists users without end: a repeated join replaces its record, the list stops at its bound
// with one message, and the records count against the world's budget until they go.
TEST_F(QWCollaborateTest, RepeatedJoinsReplaceAndTheListIsBounded)
{
    logIn();
    // Three joins with the same number 20 leave one record with the latest name: two users,
    // counting the own one.
    for (int i = 0; i < 3; ++i)
        server.send(Bytes('J').u8(1).i32(20).zstr(i == 2 ? "last" : "A").zstr("").pose(0, 0, 0).u8(0));
    ASSERT_TRUE(framesUntil([&] { return node.users.getCount() == 2 && narrow(user(1).nickname.getValue()) == "last"; }));
    const int64_t two = textures.budget->charged();
    EXPECT_GT(two, 0);

    // Twelve messages of 100 new users each, sessions 100 to 1299, would make 1202 users with the
    // two already there, well past the bound of 1024.
    for (int32_t first = 100; first < 1300; first += 100) {
        Bytes joins('J');
        for (int32_t session = first; session < first + 100; ++session)
            joins.u8(1).i32(session).zstr("n").zstr("").pose(0, 0, 0);
        server.send(joins.u8(0));
    }
    ASSERT_TRUE(framesUntil([&] { return reporter.count(L"more than 1024 users") == 1; })) << reporter.all();
    // Further frames let the rest of the queued joins arrive, which must neither lengthen the list
    // nor repeat the message.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(node.users.getCount(), 1024);
    EXPECT_EQ(reporter.count(L"QWCollaborate:"), 1u);

    server.send(Bytes('q').u8(0));
    ASSERT_TRUE(framesUntil([&] { return node.users.getCount() == 0; }));
    // With the list empty the charge is below what two users cost, so removed records have given
    // their share back.
    EXPECT_LT(textures.budget->charged(), two);
}

TEST_F(QWCollaborateTest, TheAttentionFlagWithdrawsTheOverlay)
{
    logIn();
    EXPECT_TRUE(host.overlay);
    EXPECT_FALSE(host.withdrawn);
    server.send(Bytes('P').i32(0), true);
    ASSERT_TRUE(framesUntil([&] { return host.withdrawn; }));
}

TEST_F(QWCollaborateTest, ADestroyedNodeLeavesTheBrowserAndTheConnection)
{
    logIn();
    ASSERT_EQ(net.consumer(), &node);
    // This releases the last hold on the node, so the reference named node must not be used below.
    heldNode.set(nullptr);
    EXPECT_EQ(host.collaborationNode(), nullptr);
    EXPECT_EQ(net.consumer(), nullptr);
    server.send(Bytes('C').i32(7).u8(1).zstr("after"));
    // The connection is driven directly because frame() would tick the destroyed node. A chat
    // message that arrives now finds no consumer and must do no harm.
    for (int i = 0; i < 20; ++i) {
        net.updateConnection();
        net.collaborationClient()->process();
    }
}

}  // namespace
