/*
 * Runs the collaboration client against a test server on the loopback address and compares what
 * reaches the wire and the callbacks with exact expected values. A session goes through hello,
 * login and a first pose before a test's own traffic, so after connectAndLogin() the message at
 * index 3 is the first one a test causes itself. Nothing moves in the fixture tests unless
 * something is pumped, and the keep-alive and pose timing follow the fixture's clock, counted in
 * microseconds, which the tests move by hand. The types() string holds the type letters of the
 * messages the server received, in order, while consumer.log and streams.log hold what the client
 * reported. The later tests cover the TCP connection on its own and a second client running on its
 * own thread.
 */
#include "CollabClientFixture.h"

#include "net/CTcpConnection_impl.h"
#include "support/ClosedPort.h"

#include <Poco/Util/MapConfiguration.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace collabtest;

namespace {

// Walks through one whole login. The texts are given before the server's hello, so the client has
// to hold them, send them when that hello arrives and then let them go.
TEST_F(CollabClientTest, HelloInClearThenLoginWithTheTextsGivenEarlier)
{
    c().setSceneName(L"world.wrl");
    c().connect(L"127.0.0.1", server.port());
    c().setCredentials(L"user", L"secret", L"third");
    EXPECT_TRUE(c().holdsCredentials());
    ASSERT_TRUE(waitForMessages(1));

    const Received& hello = server.messages()[0];
    ASSERT_GE(hello.frame.size(), 3u);
    // These three bytes are read from the raw frame, not through a cursor: the type letter, CR and
    // LF travel unenciphered, and only what follows them is ciphertext.
    EXPECT_EQ(hello.frame[0], 'h');
    EXPECT_EQ(hello.frame[1], 0x0D);
    EXPECT_EQ(hello.frame[2], 0x0A);
    Cursor helloBody = cursor(0);
    EXPECT_EQ(helloBody.u8(), 0x0D);
    EXPECT_EQ(helloBody.u8(), 0x0A);
    EXPECT_EQ(helloBody.u8(), 4);
    EXPECT_NE(helloBody.u8(), 0);
    EXPECT_EQ(helloBody.zstr(), "world.wrl");
    EXPECT_EQ(helloBody.zstr(), "127.0.0.1");
    EXPECT_EQ(helloBody.u16(), server.port());

    // Nothing but the hello before the server's own.
    for (int i = 0; i < 20; ++i)
        pump();
    EXPECT_EQ(types(), "h");
    server.send(Bytes('h').u8(4).u8(0));
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_TRUE(consumer.saidMessage("Ready to login."));
    EXPECT_EQ(c().getState(), CColaborateClientCore::kLoginSent);
    // Once the login message is out the client keeps no copy, which is why a refused login needs
    // setCredentials() to be called again.
    EXPECT_FALSE(c().holdsCredentials());
    Cursor login = cursor(1);
    EXPECT_EQ(login.zstr(), "user");
    EXPECT_EQ(login.zstr(), "secret");
    EXPECT_EQ(login.zstr(), "third");
    EXPECT_EQ(login.remaining(), 24u);

    // A first byte of 0 accepts the login and is followed by the session id and two texts. A first
    // byte of 1 refuses it and nothing follows.
    server.send(Bytes('A').u8(0).i32(7).zstr("nick").zstr("avatar"));
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(c().getState(), CColaborateClientCore::kLoggedIn);
    EXPECT_EQ(c().getSessionId(), 7);
    EXPECT_TRUE(consumer.saidMessage("Login successfull."));
    // The p was not asked for: the client sends a pose by itself after the login is accepted.
    // Tests that wait for three messages after login rely on this.
    EXPECT_EQ(types(), "hlp");
    EXPECT_EQ(consumer.log, (std::vector<std::string>{"connection 1", "login 1 nick 7 avatar"}));
}

// A refusal keeps the connection open and puts the client back in kReadyToLogin. The server's
// hello has already been seen there, so new texts need not wait.
TEST_F(CollabClientTest, RefusedLoginWaitsForTextsAndSendsThemAtOnce)
{
    connectToHello();
    c().setCredentials(L"a", nullptr, nullptr);
    ASSERT_TRUE(waitForMessages(2));
    server.send(Bytes('A').u8(1));
    ASSERT_TRUE(pumpUntil([&] { return c().getState() == CColaborateClientCore::kReadyToLogin; }));
    EXPECT_TRUE(consumer.saidMessage("Login refused."));
    // The refusal carries no name, id or avatar, so the log line shows an empty text, 0 and
    // another empty text, which explains the double space and the trailing one.
    EXPECT_EQ(consumer.log.back(), "login 0  0 ");

    c().setCredentials(L"b", L"", L"");
    // Checked with no pump in between: setCredentials() itself sends the login in this state.
    EXPECT_EQ(c().getState(), CColaborateClientCore::kLoginSent);
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(cursor(2).zstr(), "b");
}

// The first pose leaves at once and the second is held back until 30000 microseconds have passed.
// At 29000 the server has only the pose with x = 1; 1000 later the one with x = 2 arrives.
TEST_F(CollabClientTest, PosesWithin30MillisecondsSendOneNowAndTheLaterOneAfter)
{
    connectAndLogin();
    Rotation none{};
    none.set(0, 0, 1, 0);
    c().setPose({1, 0, 0}, none);
    c().setPose({2, 0, 0}, none);
    clock += 29000;
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_EQ(types(), "hlpp");
    EXPECT_FLOAT_EQ(cursor(3).f32(), 1.0f);

    clock += 1000;
    ASSERT_TRUE(waitForMessages(5));
    EXPECT_FLOAT_EQ(cursor(4).f32(), 2.0f);
    // More pumping at the same time must add nothing: a held pose is sent once and then forgotten.
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_EQ(types(), "hlppp");
}

// No credentials are given, so this also shows that keep-alives do not depend on being logged in.
TEST_F(CollabClientTest, FirstKeepAliveLeavesBetweenTwoAndEightSecondsAfterTheHello)
{
    c().connect(L"127.0.0.1", server.port());
    ASSERT_TRUE(waitForMessages(1));
    const int64_t hello = clock;
    // The clock moves in steps of 50 ms, so a keep-alive can be stamped up to one step after it
    // fell due. That is why the upper limit below is 8000000 + 50000.
    while (server.messages().size() < 2 && clock - hello <= 8000000) {
        clock += 50000;
        pump();
        pump();
    }
    ASSERT_EQ(types(), "hk");
    // The message carries the client's own time of sending, so the limits are tested on that value
    // and not on when the server happened to read it.
    const int64_t sent = cursor(1).i64();
    EXPECT_GE(sent - hello, 2000000);
    EXPECT_LT(sent - hello, 8000000 + 50000);
    EXPECT_LE(sent, clock);
}

// Chat given before login is dropped, not queued: only one c shows up, and it holds the later
// texts. The pieces of one call are joined without a separator, "a" and "b" becoming "ab".
TEST_F(CollabClientTest, ChatIsJoinedAndNeedsLogin)
{
    connectToHello();
    c().sendChat({GString(L"early")});
    c().setCredentials(L"u", L"", L"");
    ASSERT_TRUE(waitForMessages(2));
    server.send(Bytes('A').u8(0).i32(3).zstr("n").zstr(""));
    ASSERT_TRUE(waitForMessages(3));
    c().sendChat({GString(L"a"), GString(L"b")});
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(types(), "hlpc");
    Cursor chat = cursor(3);
    EXPECT_EQ(chat.u8(), 1);
    EXPECT_EQ(chat.zstr(), "ab");
}

// Server messages that end the connection, each from the state it is sent in.
struct Ending {
    const char* name;
    bool loggedIn;
    Bytes message;
    // The value expected in the consumer's disconnection callback.
    int32_t status;
};

// Checks both the reported status and the silence afterwards. Every case runs on the same client,
// so each new round also proves that a halted client can connect again.
TEST_F(CollabClientTest, ServerMessagesThatEndTheConnectionLeaveTheClientHaltedUntilTheNextConnect)
{
    // Quit reasons 0, 1 and 2 map to statuses 1, 3 and 7, and the unlisted reason 9 falls back to
    // 2. The other cases all give 3, whether the bytes are malformed or, like the second hello,
    // well formed but sent in the wrong state.
    const Ending cases[] = {
        {"chat before login", false, Bytes('C').i32(5).u8(1).zstr("hi"), 3},
        {"quit reason 0", true, Bytes('q').u8(0), 1},
        {"quit reason 1", true, Bytes('q').u8(1), 3},
        {"quit reason 2", true, Bytes('q').u8(2), 7},
        {"quit reason 9", true, Bytes('q').u8(9), 2},
        {"token number 70000", true, Bytes('T').varint(70000).zstr("x").varint(0), 3},
        {"token defined as 70000 in an event", true, Bytes('e').define(70000, "s").define(1, "f").u8(9).f32(1), 3},
        {"unknown type", true, Bytes('Z'), 3},
        {"second hello", true, Bytes('h').u8(4).u8(0), 3},
        {"login answer when logged in", true, Bytes('A').u8(1), 3},
        {"lock operation 9", true, Bytes('L').endMarker().u8(9), 3},
        {"short message", true, Bytes('P').i32(4).f32(1), 3},
        {"token number never defined", true, Bytes('e').varint(5).varint(6).u8(9).f32(1), 3},
    };
    for (const Ending& ending : cases) {
        SCOPED_TRACE(ending.name);
        consumer.disconnections.clear();
        if (ending.loggedIn)
            connectAndLogin();
        else
            connectToHello();
        server.send(ending.message);
        ASSERT_TRUE(pumpUntil([&] { return !consumer.disconnections.empty(); }));
        // Collects whatever the client sent before it halted, so that the count taken next is a
        // fair baseline for the silence check.
        server.pump();
        const size_t sent = server.messages().size();
        EXPECT_EQ(consumer.disconnections, std::vector<int32_t>{ending.status});
        EXPECT_EQ(c().getState(), CColaborateClientCore::kIdle);

        // Silent: no keep-alive, no pose, nothing read.
        Rotation none{};
        none.set(0, 1, 0, 0);
        c().setPose({1, 2, 3}, none);
        // Twenty seconds is well past the eight within which a live client sends its first
        // keep-alive, so a client that was still running would show itself here.
        clock += 20000000;
        for (int i = 0; i < 10; ++i) {
            EXPECT_FALSE(c().process());
            server.pump();
        }
        EXPECT_EQ(server.messages().size(), sent) << types();
        EXPECT_EQ(consumer.disconnections.size(), 1u);
    }
}

// A snapshot names its stream and owner, then lists field and value pairs up to an end marker.
// Values ahead of the bad one are still delivered, but the stream is not reported as initialized
// and the connection stays up.
TEST_F(CollabClientTest, ASnapshotStopsAtAValueThatDoesNotDecode)
{
    streams.indexes["pos"] = 3;
    connectAndLogin();
    c().subscribe(GString(L"pos"));
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(cursor(3).token(), "pos");

    server.send(Bytes('s').define(1, "pos").varint(9).define(2, "a").u8(9).f32(1.5f).endMarker());
    // Stream 1 and field 2 are given by number only, because the first snapshot defined them and
    // definitions last across messages. Field "b" has type 0, which does not decode, so reading
    // stops there.
    server.send(Bytes('s').varint(1).varint(4).varint(2).u8(9).f32(2.5f).define(3, "b").u8(0).f32(3).endMarker());
    ASSERT_TRUE(pumpUntil([&] { return streams.log.size() >= 5; }));
    // Gives a wrongly reported "b" or a second "initialized 3" time to appear before the log is
    // compared.
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_EQ(streams.log, (std::vector<std::string>{"owner 3 9", "value 3 a type 9 1.5", "initialized 3", "owner 3 4",
                                                     "value 3 a type 9 2.5"}));
    EXPECT_TRUE(consumer.disconnections.empty());
}

// The field's definition replaces number 1 while the same message is still being read. The client
// must have taken the name "s" by then; looking number 1 up afterwards would give "f" and miss
// stream index 4.
TEST_F(CollabClientTest, AnEventWhoseFieldRedefinesTheStreamNumberKeepsTheStreamName)
{
    streams.indexes["s"] = 4;
    connectAndLogin();
    server.send(Bytes('e').define(1, "s").define(1, "f").u8(9).f32(2));
    ASSERT_TRUE(pumpUntil([&] { return !streams.log.empty(); }));
    EXPECT_EQ(streams.log, std::vector<std::string>{"event 4 f type 9 2"});
}

TEST_F(CollabClientTest, LockAnswersReachTheRequestOnceAndASecondAnswerIsAnError)
{
    streams.indexes["door"] = 2;
    connectAndLogin();
    // The return value is the request number. It goes out in the message and comes back in the
    // server's answer, which is how the two are matched.
    EXPECT_EQ(c().requestLock(GString(L"door"), false, &streams, 2), 1);
    ASSERT_TRUE(waitForMessages(4));
    Cursor request = cursor(3);
    EXPECT_EQ(request.token(), "door");
    EXPECT_EQ(request.u8(), 2);
    EXPECT_EQ(request.u16(), 1);

    // Answers to 0 and 9, numbers this client has not given out, are passed over without an error.
    // Only the answer to 1 is logged, and operation 6 then reports the new owner.
    server.send(Bytes('L').define(1, "door").u8(5).u16(0));
    server.send(Bytes('L').varint(1).u8(5).u16(9));
    server.send(Bytes('L').varint(1).u8(5).u16(1));
    server.send(Bytes('L').varint(1).u8(6).i32(7));
    ASSERT_TRUE(pumpUntil([&] { return streams.log.size() >= 2; }));
    EXPECT_EQ(streams.log, (std::vector<std::string>{"lock 2 1", "owner 2 7"}));
    EXPECT_TRUE(consumer.disconnections.empty());

    // Request 1 was used up by its first answer. Unlike the unknown numbers above, a second answer
    // to it ends the connection with status 3.
    server.send(Bytes('L').varint(1).u8(4).u16(1));
    ASSERT_TRUE(pumpUntil([&] { return !consumer.disconnections.empty(); }));
    EXPECT_EQ(consumer.disconnections, std::vector<int32_t>{3});
}

// Names share one numbering for streams and fields: "stream" takes 1, "field" 2 and "other" 3. A
// name travels as text with its number the first time and as the number alone after that.
TEST_F(CollabClientTest, NamesAreSentOnceAndNumberedAgainAfterADisconnection)
{
    connectAndLogin();
    CFieldValue value;
    value.type = CWireType::kSFFloat;
    value.count = 1;
    value.floats[0] = 0.5f;
    ASSERT_TRUE(c().sendEvent(GString(L"stream"), GString(L"field"), value));
    ASSERT_TRUE(c().sendEvent(GString(L"stream"), GString(L"other"), value));
    ASSERT_TRUE(waitForMessages(5));
    bool defined = false;
    uint32_t number = 0;
    Cursor first = cursor(3);
    EXPECT_EQ(first.token(&defined, &number), "stream");
    EXPECT_TRUE(defined);
    EXPECT_EQ(number, 1u);
    Cursor second = cursor(4);
    EXPECT_EQ(second.token(&defined, &number), "stream");
    EXPECT_FALSE(defined);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(second.token(&defined, &number), "other");
    EXPECT_EQ(number, 3u);

    // A value the wire does not carry sends nothing and gives no number away.
    CFieldValue node;
    node.type = CWireType::kSFNode;
    EXPECT_FALSE(c().sendEvent(GString(L"unsent"), GString(L"field"), node));

    c().disconnect();
    ASSERT_TRUE(waitForMessages(6));
    EXPECT_EQ(types(), "hlpeeq");
    connectAndLogin();
    ASSERT_TRUE(c().sendEvent(GString(L"again"), GString(L"field"), value));
    // Four messages, not ten: the server's list starts over with the new connection. So does the
    // numbering, and "again" becomes 1.
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(cursor(3).token(&defined, &number), "again");
    EXPECT_TRUE(defined);
    EXPECT_EQ(number, 1u);
}

// Both chats are refused before anything is sent, and the session stays logged in.
TEST_F(CollabClientTest, MessagesThatCannotBeSentAreRefusedWithAnError)
{
    connectAndLogin();
    const wchar_t loneSurrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    c().sendChat({GString(loneSurrogate)});
    // The text alone fills the 10240 bytes, so the type letter, the leading 1 and the closing zero
    // push the message over the limit.
    c().sendChat({GString(std::wstring(10240, L'x').c_str())});
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_EQ(types(), "hlp");
    EXPECT_TRUE(consumer.saidMessage(
        "Message not sent: it holds text with a lone surrogate or a value the collaboration wire does not carry."));
    EXPECT_TRUE(consumer.saidMessage("Message not sent: it is longer than 10240 bytes."));
    EXPECT_EQ(c().getState(), CColaborateClientCore::kLoggedIn);
}

TEST_F(CollabClientTest, WithoutTheFourKeysThereIsNoSocket)
{
    Poco::AutoPtr<Poco::Util::MapConfiguration> settings(new Poco::Util::MapConfiguration);
    EXPECT_FALSE(readCollaborationKeys(*settings).has_value());
    addTestKeys(*settings);
    ASSERT_TRUE(readCollaborationKeys(*settings).has_value());
    EXPECT_EQ(readCollaborationKeys(*settings)->receiveIV, testKeys().receiveIV);
    // Each value replaces one of four good settings, so a single bad one is enough to reject the
    // whole set. The first is one digit short of 32, and the second has the right length but ends
    // in a character that is not hexadecimal.
    for (const char* broken : {"2b7e151628aed2a6abf7158809cf4f3", "2b7e151628aed2a6abf7158809cf4f3g", ""}) {
        settings->setString("Collaboration.sendIV", broken);
        EXPECT_FALSE(readCollaborationKeys(*settings).has_value()) << broken;
    }

    // The settings still hold the last broken value, so this client is created without keys.
    ComRef<CColaborateClient_impl> keyless = CColaborateClient_impl::create(readCollaborationKeys(*settings));
    keyless.get()->setEventConsumer(&consumer);
    keyless.get()->connect(L"127.0.0.1", server.port());
    EXPECT_EQ(keyless.get()->getState(), CColaborateClientCore::kFailed);
    EXPECT_TRUE(consumer.saidMessage("Failed to connect to server."));
    EXPECT_EQ(consumer.log, std::vector<std::string>{"connection 0"});
    keyless.get()->process();
    // A connection of the test's own, made after the client's attempt: once the server has it, it would
    // have had any the client made before.
    const Poco::Net::StreamSocket witness(Poco::Net::SocketAddress("127.0.0.1", server.port()));
    EXPECT_TRUE(pumpUntil([&] { return server.connectionCount() > 0; }));
    EXPECT_EQ(server.connectionCount(), 1u);
}

// The cipher starts again from the configured IV for every message instead of running on from the
// one before. Deciphering the second chat from that same IV therefore works.
TEST_F(CollabClientTest, EveryMessageIsEncipheredFromTheConfiguredIv)
{
    connectAndLogin();
    c().sendChat({GString(L"ab")});
    c().sendChat({GString(L"ab")});
    ASSERT_TRUE(waitForMessages(5));
    const CCipherKeys keys = testKeys();
    for (size_t index : {3u, 4u}) {
        std::vector<uint8_t> frame = server.messages()[index].frame;
        // Five bytes of message and two random trailing bytes.
        ASSERT_EQ(frame.size(), 5u + 2u);
        cfb(false, keys.sendKey, keys.sendIV, frame.data(), frame.size());
        EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 5),
                  (std::vector<uint8_t>{'c', 1, 'a', 'b', 0}));
    }
    // The same key stream for both: they differ only where the random trailing bytes do.
    EXPECT_TRUE(std::equal(server.messages()[3].frame.begin(), server.messages()[3].frame.begin() + 5,
                           server.messages()[4].frame.begin()));

    std::vector<uint8_t> hello = server.messages()[0].frame;
    EXPECT_EQ(std::vector<uint8_t>(hello.begin(), hello.begin() + 3), (std::vector<uint8_t>{'h', 0x0D, 0x0A}));
    // The key stream starts at the fourth byte, the first one after the clear part; starting it at
    // the type letter would give a wrong 4 below.
    cfb(false, keys.sendKey, keys.sendIV, hello.data() + 3, hello.size() - 3);
    EXPECT_EQ(hello[3], 4);
}

TEST_F(CollabClientTest, AttentionFlagAndServerRecordsReachTheConsumer)
{
    connectAndLogin();
    consumer.log.clear();
    // The extra argument raises the attention flag, which is reported ahead of the message itself.
    // One J message carries several records, each led by a kind byte, until a 0: kind 1 describes
    // a user in full and kind 2 has only an id.
    server.send(Bytes('J').u8(1).i32(9).zstr("ann").zstr("av").pose(1, 2, 3).u8(2).i32(8).u8(0), true);
    server.send(Bytes('P').i32(9).pose(4, 5, 6).i32(0));
    server.send(Bytes('C').i32(9).u8(1).zstr("hello"));
    // Has 2 where the chat above has 1, and must not be logged. As V is sent after it, the
    // announcement's arrival shows that this message was already read and passed over.
    server.send(Bytes('C').i32(9).u8(2).zstr("ignored"));
    server.send(Bytes('V').u8(1).zstr("news").u16(12).raw(std::string(16, '\x11').data(), 16));
    ASSERT_TRUE(pumpUntil([&] { return consumer.log.size() >= 6; }));
    EXPECT_EQ(consumer.log, (std::vector<std::string>{"attention", "user 1 9 ann", "user 2 8 ", "pose 9 4,5,6",
                                                      "chat 9 hello", "announcement news 12"}));
}

TEST(CTcpConnectionTest, ClosingWhileConnectingReturnsToIdleAndALaterConnectWorks)
{
    CollabTestServer server;
    ComRef<CTcpConnection_impl> connection = createTcpConnection();
    CTcpConnection_impl& tcp = *connection.get();
    tcp.connect(L"127.0.0.1", server.port());
    // Closing straight after connect() must abandon the pending attempt: state, host and available
    // bytes are back to empty at once, and nothing left of it may disturb the next connect().
    tcp.close();
    EXPECT_EQ(tcp.getState(), CTcpConnection_impl::kIdle);
    EXPECT_EQ(tcp.getHost().length(), 0);
    EXPECT_EQ(tcp.available(), 0u);

    tcp.connect(L"127.0.0.1", server.port());
    EXPECT_EQ(utf8(tcp.getHost()), "127.0.0.1");
    // Waits for the attempt to finish. If the ceiling is reached it returns kConnecting, so the
    // comparison fails instead of the test hanging.
    const auto settled = [&tcp] {
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (tcp.getState() == CTcpConnection_impl::kConnecting && std::chrono::steady_clock::now() < ceiling)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return tcp.getState();
    };
    EXPECT_EQ(settled(), CTcpConnection_impl::kConnected);

    // A port nothing listens on fails at a later poll.
    const testsupport::ClosedPort closed;
    // The object is still connected here, so this also covers connecting again without a close()
    // first. The result is meaningful only because connect() has left kConnected by the time it
    // returns.
    tcp.connect(L"127.0.0.1", closed.port());
    EXPECT_EQ(settled(), CTcpConnection_impl::kFailed);
}

TEST_F(CollabClientTest, AServerThatClosesIsNoticed)
{
    connectAndLogin();
    server.closeNewest();
    ASSERT_TRUE(pumpUntil([&] { return !consumer.disconnections.empty(); }));
    // The same status as a quit with reason 0.
    EXPECT_EQ(consumer.disconnections, std::vector<int32_t>{1});
}

// A second client with its own server on its own thread, exchanging chat while the test's client meets a
// hostile server: one session's trouble must not stall another's.
class Bystander {
public:
    Bystander()
        : thread_([this] { run(); })
    {
    }
    // Needed when an ASSERT leaves the test early: destroying a std::thread that is still joinable
    // ends the process.
    ~Bystander() { finish(); }

    // May be called twice, by the test and then by the destructor, since the thread is no longer
    // joinable after the first join.
    void finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int chats() const { return chats_; }
    bool failed() const { return failed_; }

private:
    // Client, server and consumer live on this thread's stack and are touched by no other thread;
    // only the atomics cross over. The stages answer the client's hello, then its login, and after
    // that send one chat per pass.
    void run()
    {
        CollabTestServer server;
        RecordingConsumer consumer;
        ComRef<CColaborateClient_impl> client = CColaborateClient_impl::create(testKeys());
        CColaborateClient_impl& c = *client.get();
        c.setEventConsumer(&consumer);
        c.connect(L"127.0.0.1", server.port());
        c.setCredentials(L"b", L"", L"");
        int stage = 0;
        while (!stop_) {
            while (c.process()) {
            }
            server.pump();
            if (stage == 0 && server.connectionCount() == 1 && server.messages().size() == 1) {
                server.send(Bytes('h').u8(4).u8(0));
                stage = 1;
            } else if (stage == 1 && server.messages().size() == 2) {
                server.send(Bytes('A').u8(0).i32(2).zstr("b").zstr(""));
                stage = 2;
            } else if (stage == 2 && c.getState() == CColaborateClientCore::kLoggedIn) {
                c.sendChat({GString(L"tick")});
                server.pump();
                // Counted in a local and stored once, so the other thread never reads a
                // half-finished count. Only c messages count, as the list also holds the hello,
                // the login and the pose.
                int count = 0;
                for (const Received& received : server.messages())
                    count += received.type() == 'c';
                chats_ = count;
            }
            failed_ = failed_ || !consumer.disconnections.empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> chats_{0};
    std::atomic<bool> failed_{false};
    // Declared last so that the flags above are initialized before the thread starts reading them.
    std::thread thread_;
};

TEST_F(CollabClientTest, HostileServersEndTheirOwnClientOnlyWhileAnotherSessionGoesOn)
{
    struct Hostile {
        const char* name;
        std::function<void()> act;
        int32_t status;
    };
    const Hostile cases[] = {
        {"bytes without a frame end", [this] { server.sendRaw(std::vector<uint8_t>(16000, 0x41)); }, 5},
        {"a frame unescaping past 10240 bytes",
         [this] {
             // This frame is closed by its two zero bytes, but its 10241 bytes of content are one
             // over the limit.
             std::vector<uint8_t> frame(10241, 0x41);
             frame.push_back(0);
             frame.push_back(0);
             server.sendRaw(frame);
         },
         5},
        {"a server that stops reading",
         [this] {
             // With nobody reading, the socket buffers fill up and a send blocks until it times
             // out, giving status 4. Each text of 10000 characters stays under the message limit,
             // and the loop count only keeps a failing run from going on forever.
             server.reading = false;
             const std::vector<GString> text{GString(std::wstring(10000, L'x').c_str())};
             for (int i = 0; i < 20000 && consumer.disconnections.empty(); ++i)
                 c().sendChat(text);
         },
         4},
    };
    for (const Hostile& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        Bystander bystander;
        consumer.disconnections.clear();
        // The last case switches reading off, so it is switched on again before each login.
        server.reading = true;
        connectAndLogin();
        // The other session must already be chatting, or the later comparison would measure its
        // start-up.
        ASSERT_TRUE(pumpUntil([&] { return bystander.chats() > 0; }));
        const int chatsBefore = bystander.chats();
        // Taken before act(), because in the last case the blocking happens inside it.
        const auto start = std::chrono::steady_clock::now();
        hostile.act();
        ASSERT_TRUE(pumpUntil([&] { return !consumer.disconnections.empty(); }));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(consumer.disconnections, std::vector<int32_t>{hostile.status});
        if (hostile.status == 4) {
            // It waited out the send timeout, and the other session went on meanwhile.
            EXPECT_GE(waited, std::chrono::seconds(4));
            EXPECT_GT(bystander.chats(), chatsBefore + 5);
        }
        EXPECT_FALSE(c().process());
        EXPECT_EQ(c().getState(), CColaborateClientCore::kIdle);
        ASSERT_TRUE(pumpUntil([&] { return bystander.chats() > chatsBefore + 5; }));
        // Joining first makes the failure flag final before it is read.
        bystander.finish();
        EXPECT_FALSE(bystander.failed());
    }
}

TEST_F(CollabClientTest, EndToEndExchangeArrivesInOrder)
{
    streams.indexes["ball"] = 1;
    connectAndLogin();
    Rotation turn{};
    turn.set(0, 1, 0, 1.5f);
    // Moves 100 ms on, past the 30 ms spacing, so that the pose below is sent at once.
    clock += 100000;
    c().setPose({1, 2, 3}, turn);
    c().subscribe(GString(L"ball"));
    ASSERT_TRUE(waitForMessages(5));
    server.send(Bytes('s').define(1, "ball").varint(0).define(2, "position").u8(29).f32(4).f32(5).f32(6).endMarker());
    ASSERT_TRUE(pumpUntil([&] { return streams.log.size() >= 3; }));

    CFieldValue value;
    value.type = CWireType::kSFVec3f;
    value.count = 1;
    value.floats[0] = -1;
    value.floats[1] = 0;
    value.floats[2] = 2;
    ASSERT_TRUE(c().sendEvent(GString(L"ball"), GString(L"position"), value));
    // Uses numbers 1 and 2 as the server defined them in its snapshot.
    server.send(Bytes('e').varint(1).varint(2).u8(29).f32(7).f32(8).f32(9));
    ASSERT_TRUE(pumpUntil([&] { return streams.log.size() >= 4; }));
    EXPECT_EQ(c().requestLock(GString(L"ball"), true, &streams, 1), 1);
    ASSERT_TRUE(waitForMessages(7));
    server.send(Bytes('L').varint(1).u8(5).u16(1));
    ASSERT_TRUE(pumpUntil([&] { return streams.log.size() >= 5; }));
    c().disconnect();
    ASSERT_TRUE(waitForMessages(8));

    EXPECT_EQ(types(), "hlppSeLq");
    Cursor pose = cursor(3);
    EXPECT_FLOAT_EQ(pose.f32(), 1);
    EXPECT_FLOAT_EQ(pose.f32(), 2);
    EXPECT_FLOAT_EQ(pose.f32(), 3);
    EXPECT_FLOAT_EQ(pose.f32(), 0);
    EXPECT_FLOAT_EQ(pose.f32(), 1.5f);
    EXPECT_EQ(cursor(4).token(), "ball");
    Cursor event = cursor(5);
    EXPECT_EQ(event.token(), "ball");
    EXPECT_EQ(event.token(), "position");
    EXPECT_EQ(event.u8(), 29);
    EXPECT_FLOAT_EQ(event.f32(), -1);
    Cursor lock = cursor(6);
    EXPECT_EQ(lock.token(), "ball");
    // An exclusive flag of true goes out as 1; the door request in the lock test passes false and
    // goes out as 2.
    EXPECT_EQ(lock.u8(), 1);
    EXPECT_EQ(lock.u16(), 1);
    EXPECT_EQ(cursor(7).u8(), 0);

    // The log shows only the first float of a value, so 4, 5, 6 appears as 4.
    EXPECT_EQ(streams.log, (std::vector<std::string>{"owner 1 0", "value 1 position type 29 4", "initialized 1",
                                                     "event 1 position type 29 7", "lock 1 1"}));
    // A disconnect() by the client itself is logged as "connection 0" but adds nothing to the
    // disconnections.
    EXPECT_EQ(consumer.log, (std::vector<std::string>{"connection 1", "login 1 nick 7 avatar", "connection 0"}));
    EXPECT_TRUE(consumer.disconnections.empty());
}

}  // namespace
