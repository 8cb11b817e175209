// The service answers every bad command, admits pages by their origin, bounds its connections and their
// silences, and keeps the WebSocket protocol: each fault closes its connection with its status code while
// another page goes on receiving frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "support/RawWebSocketClient.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::RawPage;
using servicetest::ServiceProcess;

// Runs a real service process for each test and speaks to it over WebSocket, through Page for
// whole commands and through RawPage where the test sets the frame bytes itself. A test calls
// start() first, since the fixture holds no process until then. Where faults are provoked, a
// Watcher keeps a second connection on this world, whose looping clock moves the box and so keeps
// new frames coming. Its thread counts the frames and collects the answers under a lock, and the
// test asks it before and after the faults whether the service still serves others.
constexpr const char* kAnimatedWorld =
    "#VRML V2.0 utf8\n"
    "Viewpoint { position 0 0 6 }\n"
    "DirectionalLight { direction 0 0 -1 }\n"
    "DEF T Transform { children Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
    "  geometry Box { } } }\n"
    "DEF Clock TimeSensor { loop TRUE cycleInterval 2 }\n"
    "DEF Mover PositionInterpolator { key [ 0 1 ] keyValue [ -1 0 0 1 0 0 ] }\n"
    "ROUTE Clock.fraction_changed TO Mover.set_fraction\n"
    "ROUTE Mover.value_changed TO T.set_translation\n"
    "DEF LABEL WorldInfo { title \"watched\" }\n";
constexpr const char* kBoxWorld = "#VRML V2.0 utf8\nShape { geometry Box { } }\n";

std::string mainFile(const char* world)
{
    return commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})",
                          world);
}

bool isJpeg(const std::string& message)
{
    // The casts matter where char is signed: there the byte 0xFF reads as -1 and would never equal
    // 0xFF. FF D8 opens a JPEG, and no text line of the protocol starts with it.
    return message.size() > 2 && uint8_t(message[0]) == 0xFF && uint8_t(message[1]) == 0xD8;
}

// A second page on an animated world that keeps receiving frames while the other connections misbehave.
class Watcher {
public:
    explicit Watcher(uint16_t port) : page_(port)
    {
        page_.receiveStartingWith("SESSION:");
        page_.send(mainFile(kAnimatedWorld));
        // The thread starts last, after the greeting has been read and the world sent, so that
        // from here on one thread alone receives on page_.
        reader_ = std::thread([this] { read(); });
    }
    ~Watcher()
    {
        // The connection is closed first so that the reader's receive() can come back empty and
        // end its loop; join() would otherwise wait on it. A thread still joinable when destroyed
        // ends the whole program.
        page_.close();
        reader_.join();
    }
    // The reader thread holds a pointer to this object, so it must stay where it was built.
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Two more frames arrive.
    bool receivesFrames()
    {
        std::unique_lock<std::mutex> hold(lock_);
        // The goal is counted from now, so frames that came earlier prove nothing: with 40
        // counted, the wait is for the 42nd.
        const int wanted = frames_ + 2;
        // The end of the connection also wakes the wait, so a lost page fails at once instead of
        // after the full timeout. The second test of frames_ then tells success from such an end.
        return changed_.wait_for(hold, std::chrono::seconds(servicetest::kTimeoutSeconds),
                                 [&] { return frames_ >= wanted || ended_; }) &&
               frames_ >= wanted;
    }
    // The answer to a read of the world's label.
    std::optional<std::string> askLabel(int id)
    {
        // Sent before the lock is taken. An answer that arrives before the wait begins is not
        // lost, because the wait looks at answers_ first.
        page_.send(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"title","3":)" + std::to_string(id) +
                                  "}"));
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(servicetest::kTimeoutSeconds),
                          [&] { return !answers_.empty() || ended_; });
        if (answers_.empty())
            return std::nullopt;
        // Answers are not removed, so a second question to the same watcher would get the first
        // answer again; ask each watcher once.
        return answers_.front();
    }

private:
    void read()
    {
        // receive() blocks outside the lock; holding the lock there would keep the test's thread
        // from reading the counts. The loop ends when receive() gives nothing.
        while (const std::optional<std::string> message = page_.receive()) {
            const std::lock_guard<std::mutex> hold(lock_);
            if (isJpeg(*message))
                ++frames_;
            else if (message->starts_with("RETURN:"))
                answers_.push_back(*message);
            changed_.notify_all();
        }
        // Set under the lock, so that a waiter cannot miss the change between testing its
        // condition and going to sleep.
        const std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    Page page_;
    std::mutex lock_;
    std::condition_variable changed_;
    // frames_, ended_ and answers_ are written by the reader thread and read by the test's thread,
    // each time with lock_ held.
    int frames_ = 0;
    bool ended_ = false;
    std::vector<std::string> answers_;
    std::thread reader_;
};

class TelvoraServiceProtocol : public ::testing::Test {
protected:
    // Not done in SetUp, because the tests need different settings. Empty settings pass an empty
    // file path to the process and write no file.
    void start(const std::string& settings = "")
    {
        std::string file;
        if (!settings.empty()) {
            file = folder.path() + "/service.properties";
            // The stream is a temporary that closes at the end of this statement, so the text is
            // on disk before the process starts and reads it.
            std::ofstream(file) << settings;
        }
        service = std::make_unique<ServiceProcess>(folder.path(), "0", file);
        ASSERT_NE(service->port(), 0);
    }

    // Declared before service, so it is destroyed after it: the process object goes while its
    // folder still exists.
    testsupport::TempFolder folder{"telvora-protocol"};
    std::unique_ptr<ServiceProcess> service;
};

// Each bad command must give its own error line and leave the connection usable, which a VERSION
// command with a fresh id checks after every case. The lines received are kept and then compared
// with the examples in the protocol document.
TEST_F(TelvoraServiceProtocol, EveryBadCommandIsAnsweredWithItsReason)
{
    start();
    Watcher watcher(service->port());
    ASSERT_TRUE(watcher.receivesFrames());
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

    // Nested far past the limit: the parse stops at the fifth level, on this connection's thread.
    const std::string deep = commandMessage(R"({"0":"VERSION","1":1,"2":)" + std::string(200000, '[') +
                                            std::string(200000, ']') + "}");
    // A message this long has to be announced first, or the connection would be closed for its
    // size. The JSON is 400,026 bytes, also over the 65,536 that the last case runs into, yet the
    // line expected here is the one about depth.
    page.send(commandMessage(R"({"0":"COMMANDSIZE","1":)" + std::to_string(deep.size()) + "}"));
    page.send(deep);
    const std::optional<std::string> tooDeep = page.receiveStartingWith("TEXT:ERROR;");
    ASSERT_TRUE(tooDeep);
    EXPECT_TRUE(tooDeep->starts_with("TEXT:ERROR;command: JSON nested deeper than 4 levels")) << *tooDeep;

    // A command starts with a four-byte length, low byte first, then the JSON, here 21 bytes.
    // Changing the first byte to 100 claims more than follows. Four bytes of 0xFF claim
    // 4294967295, where adding the prefix's own 4 in 32 bits would wrap round to 3.
    std::string pastTheEnd = commandMessage(R"({"0":"VERSION","1":2})");
    pastTheEnd[0] = char(100);
    std::string allOnes = commandMessage(R"({"0":"VERSION","1":2})");
    allOnes.replace(0, 4, std::string(4, char(0xFF)));
    struct Case {
        std::string message;
        const char* line;
    };
    // Names with an added X check that the whole name is compared, not its start. 4294967296 is
    // one more than 32 bits hold. The two-byte message gives its length explicitly because it
    // contains a zero byte. In the last case 26 bytes come before the x's and 2 after, so taking
    // 28 from 70000 makes the JSON exactly 70000 bytes.
    const Case cases[] = {
        {commandMessage(R"({"0":"FOOBAR","1":3})"), "FOOBAR: unknown command"},
        {commandMessage("{bad}"), "command: unreadable JSON at byte 1"},
        {pastTheEnd, "command: length prefix 100 does not fit the 21 bytes after it"},
        {allOnes, "command: length prefix 4294967295 does not fit the 21 bytes after it"},
        {std::string("\x01\x00", 2), "command: message of 2 bytes holds no command"},
        {commandMessage(R"({"1":5})"), "command: no command name"},
        {commandMessage(R"({"0":"VERSIONX","1":5})"), "VERSIONX: unknown command"},
        {commandMessage(R"({"0":"getNodeEventOutX","1":"LABEL","2":"title","3":6})"),
         "getNodeEventOutX: unknown command"},
        {commandMessage(R"({"0":"SCREENSIZE","1":"wide","2":"tall"})"), "SCREENSIZE: argument 1 is not a number"},
        {commandMessage(R"({"0":"VERSION","1":4294967296})"), "VERSION: argument 1 is not a number"},
        {commandMessage(R"({"0":"MOUSEPRESS","1":7})"), "MOUSEPRESS: button 7 is not 0, 1 or 2"},
        {commandMessage(R"({"0":"setNodeEventIn","1":"LABEL","2":["title"],"3":"x","4":8})"),
         "setNodeEventIn: argument 2 is not a string"},
        {commandMessage(R"({"0":"COMMANDSIZE","1":-1})"), "COMMANDSIZE: the size goes from 1 to"},
        {commandMessage(R"({"0":"SHARE_SESSION","1":"not a session id"})"), "SHARE_SESSION: not a session id"},
        {commandMessage(R"({"0":"SHARE_SESSION","1":"00000000-0000-4000-8000-000000000000"})"),
         "SHARE_SESSION: no session 00000000-0000-4000-8000-000000000000"},
        {commandMessage(R"({"0":"VERSION","1":1,"2":")" + std::string(70000 - 28, 'x') + "\"}"),
         "command: JSON text of 70000 bytes, longer than 65536"},
    };
    int id = 100;
    std::vector<std::string> lines{*tooDeep};
    for (const Case& c : cases) {
        // Only the 70,004-byte case passes this size; the others go out unannounced.
        if (c.message.size() > 4096)
            page.send(commandMessage(R"({"0":"COMMANDSIZE","1":)" + std::to_string(c.message.size()) + "}"));
        page.send(c.message);
        const std::optional<std::string> line = page.receiveStartingWith("TEXT:ERROR;");
        ASSERT_TRUE(line) << c.line;
        // 11 is the length of "TEXT:ERROR;". Only the start is compared, so a line may go on with
        // details the case does not list.
        EXPECT_EQ(line->substr(0, 11 + std::string(c.line).size()), std::string("TEXT:ERROR;") + c.line);
        lines.push_back(*line);
        page.send(commandMessage(R"({"0":"VERSION","1":)" + std::to_string(++id) + "}"));
        EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:" + std::to_string(id) + ";8.300") << c.line;
    }
    // Each line docs/protocol.md shows for bad input (but those naming a URL) is one the service sent.
    std::ifstream document(std::string(TELVORA_TEST_DATA) + "/../../docs/protocol.md");
    ASSERT_TRUE(document);
    std::string row;
    int shown = 0;
    for (bool inTable = false; std::getline(document, row);) {
        // The flag changes only at second-level headings, so subsections stay inside the table's
        // section and the next "## " heading ends it.
        if (row.starts_with("## "))
            inTable = row == "## Bad input";
        const size_t start = row.find("`TEXT:ERROR;");
        if (!inTable || start == std::string::npos || row.find('<') != std::string::npos)
            continue;
        // Takes the text between the backticks: with the opening one at 4 and the closing one at
        // 30, that is 25 characters from position 5.
        const std::string example = row.substr(start + 1, row.find('`', start + 1) - start - 1);
        ++shown;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.starts_with(example); }))
            << example;
    }
    // Without a minimum, a renamed heading or a reshaped table would leave nothing to compare and
    // the check would pass empty.
    EXPECT_GE(shown, 8);
    EXPECT_TRUE(watcher.receivesFrames());
    EXPECT_EQ(watcher.askLabel(9), "RETURN:9;watched");
}

// What each frame sequence gets after the greeting: the service's close status.
TEST_F(TelvoraServiceProtocol, ProtocolFaultsCloseWithTheirStatus)
{
    start();
    Watcher watcher(service->port());
    ASSERT_TRUE(watcher.receivesFrames());
    // A valid command, so that in the cases using it the framing alone is at fault.
    const std::string version = commandMessage(R"({"0":"VERSION","1":1})");
    // The first byte of a frame holds FIN (0x80), the three reserved bits (0x40, 0x20, 0x10) and
    // the opcode in its low four bits. 0xC2 is thus a final binary frame with RSV1 set, and 0x09 a
    // ping without FIN.
    const auto frame = [](uint8_t first, const std::string& payload) { return RawPage::frame(first, payload); };
    const auto close = [&](int code, const std::string& reason = "") {
        return frame(0x88, RawPage::closePayload(code, reason));
    };
    std::string noise(64, '\0');
    // The first two bytes are F7 and BE: all reserved bits set, opcode 7, masked, length 62. Such
    // a frame would take 68 bytes and only 64 are sent, so the service has to refuse it from its
    // header without waiting for the rest.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char(0xF7 ^ (i * 73));
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    // 1002 stands for a protocol error, 1007 for text that is not UTF-8 and 1009 for a message too
    // big. The bytes ED A0 80 encode a surrogate, which UTF-8 forbids. Control frames carry at
    // most 125 bytes, so a ping of 126 is the first one too long. Close codes a page may use come
    // back unchanged; reserved or out-of-range ones give 1002.
    const std::vector<Case> cases = {
        {"unmasked frame", RawPage::frame(0x82, version, false), 1002},
        {"RSV1", frame(0xC2, version), 1002},
        {"RSV2", frame(0xA2, version), 1002},
        {"RSV3", frame(0x92, version), 1002},
        {"opcode 3", frame(0x83, version), 1002},
        {"opcode 7", frame(0x87, version), 1002},
        {"opcode 11", frame(0x8B, ""), 1002},
        {"opcode 15", frame(0x8F, ""), 1002},
        {"ping of 126 bytes", frame(0x89, std::string(126, 'p')), 1002},
        {"ping without FIN", frame(0x09, "p"), 1002},
        {"continuation without start", frame(0x80, version), 1002},
        {"new message inside a fragmented one", frame(0x02, version.substr(0, 5)) + frame(0x82, version), 1002},
        {"text not UTF-8", frame(0x81, "\xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5\xed\xa0\x80"), 1007},
        {"close of one byte", frame(0x88, "\x03"), 1002},
        {"close 999", close(999), 1002},
        {"close 1004", close(1004), 1002},
        {"close 1005", close(1005), 1002},
        {"close 1006", close(1006), 1002},
        {"close 1015", close(1015), 1002},
        {"close 2999", close(2999), 1002},
        {"close 5000", close(5000), 1002},
        {"close reason not UTF-8", close(1000, "\xce\xba\xed\xa0\x80"), 1007},
        {"close 1000", close(1000), 1000},
        {"close 3000", close(3000, "bye"), 3000},
        {"close 4999", close(4999), 4999},
        {"10,000 bytes unannounced", frame(0x82, std::string(10000, 'x')), 1009},
        {"longer than announced",
         frame(0x82, commandMessage(R"({"0":"COMMANDSIZE","1":100})")) + frame(0x82, std::string(200, 'x')), 1009},
        {"64 bytes of noise", noise, 1002},
    };
    for (const Case& c : cases) {
        // Each case ends its connection, so each one needs a new page.
        RawPage page(service->port());
        ASSERT_EQ(page.status(), 101) << c.what;
        ASSERT_TRUE(page.receiveStartingWith("SESSION:")) << c.what;
        page.sendRaw(c.bytes);
        EXPECT_EQ(page.closeCode(), c.status) << c.what;
    }
    EXPECT_TRUE(watcher.receivesFrames());
    EXPECT_EQ(watcher.askLabel(9), "RETURN:9;watched");
}

// Messages in pieces are put together; pings between them are answered with their own bytes.
TEST_F(TelvoraServiceProtocol, FragmentsAndPingsMakeWholeMessages)
{
    start();
    RawPage page(service->port());
    ASSERT_EQ(page.status(), 101);
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

    // 0x81 is a text frame: a command is accepted as text as well as binary. Its length prefix, 21
    // and three zero bytes, is valid UTF-8.
    page.send(0x81, commandMessage(R"({"0":"VERSION","1":1})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:1;8.300");

    const std::string message = commandMessage(R"({"0":"VERSION","1":2})");
    const std::string ping(125, 'q');
    // The 25 bytes go out as 7, 7 and 11: 0x02 opens a binary message without FIN, 0x00 continues
    // it and 0x80 ends it. The ping in between has the largest payload a control frame may carry,
    // and must not disturb the message being gathered.
    page.send(0x02, message.substr(0, 7));
    page.send(0x89, ping);
    page.send(0x00, message.substr(7, 7));
    page.send(0x80, message.substr(14));
    const RawPage::Frame pong = page.receiveControl();
    EXPECT_EQ(pong.opcode, 0xA);
    EXPECT_EQ(pong.payload, ping);
    EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:2;8.300");

    // A text message whose characters are split between its frames.
    const std::string text = commandMessage(R"({"0":"VERSION","1":3,"2":"κόσμε"})");
    // CF 83 is one character; adding 1 cuts between its two bytes. Neither frame is valid UTF-8
    // alone, so the check has to carry over from frame to frame.
    const size_t split = text.find("\xcf\x83") + 1;
    page.send(0x01, text.substr(0, split));
    page.send(0x80, text.substr(split));
    EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:3;8.300");
}

TEST_F(TelvoraServiceProtocol, PagesAreAdmittedByTheirOrigin)
{
    start();
    struct Case {
        const char* origin;
        int status;
    };
    const Case cases[] = {
        {"", 101}, {"http://127.0.0.1:8000", 101}, {"null", 101}, {"file://", 101}, {"http://evil.example", 403},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RawPage(service->port(), c.origin).status(), c.status) << c.origin;

    // The lambda runs at once, so the settings file is written and closed before the process
    // starts. With the list given, "null" is no longer admitted, while a loopback origin still is,
    // whatever its port.
    ServiceProcess strict(folder.path(), "0", [&] {
        const std::string file = folder.path() + "/strict.properties";
        std::ofstream(file) << "Service.allowedOrigins=loopback, file://\n";
        return file;
    }());
    ASSERT_NE(strict.port(), 0);
    EXPECT_EQ(RawPage(strict.port(), "null").status(), 403);
    EXPECT_EQ(RawPage(strict.port(), "http://localhost:3000").status(), 101);
}

// A connection without a request and a page that never starts are closed; past the cap a request is
// refused at once, and a place that frees up is taken by the next page.
TEST_F(TelvoraServiceProtocol, ConnectionsAreBoundedInTimeAndNumber)
{
    // The short times keep the test quick. The cap of 4 must match the number of pages opened
    // below.
    start("Service.requestTimeout=1\nService.startTimeout=1\nService.maxConnections=4\n");
    {
        Poco::Net::StreamSocket silent(Poco::Net::SocketAddress("127.0.0.1", service->port()));
        silent.setReceiveTimeout(Poco::Timespan(servicetest::kTimeoutSeconds, 0));
        char scrap[256];
        int received = 0;
        // A timeout here throws: the test fails.
        while ((received = silent.receiveBytes(scrap, sizeof(scrap))) > 0) {
        }
        // Zero bytes mean the service closed the connection in order; whatever it sent before that
        // is read and dropped.
        EXPECT_EQ(received, 0);
    }
    {
        // This page completes the handshake but sends no world, so the start timeout applies to it
        // instead of the request timeout.
        RawPage idle(service->port());
        ASSERT_EQ(idle.status(), 101);
        EXPECT_EQ(idle.closeCode(), 1008);
    }
    std::vector<std::unique_ptr<Page>> pages;
    const auto openPlaces = [&] {
        while (pages.size() < 4) {
            auto page = std::make_unique<Page>(service->port());
            page->receiveStartingWith("SESSION:");
            // The world is sent straight away, or the one-second start timeout would close the
            // page. Its first frame shows that the place is really taken.
            page->send(mainFile(kBoxWorld));
            ASSERT_TRUE(page->receiveFrame().ok);
            pages.push_back(std::move(page));
        }
    };
    // The idle connection's place comes back once its handler has gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(servicetest::kTimeoutSeconds);
    // A refused page throws, and the pages already opened stay in the list, so the next try goes
    // on from their number. The same deadline also bounds the wait for the freed place further
    // down.
    while (pages.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        try {
            openPlaces();
        } catch (const Poco::Exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    ASSERT_EQ(pages.size(), 4u);
    // The refusal comes as an HTTP status in place of the upgrade, before any WebSocket exists.
    EXPECT_EQ(RawPage(service->port()).status(), 503);

    pages.front()->close();
    pages.erase(pages.begin());
    bool framed = false;
    while (!framed && std::chrono::steady_clock::now() < deadline) {
        RawPage next(service->port());
        // The service may not have given the place back yet, so a refusal here means trying again,
        // not failing.
        if (next.status() != 101) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        next.send(0x82, mainFile(kBoxWorld));
        // A negative opcode means that nothing more came. The outer loop then opens another page,
        // until a JPEG arrives or the deadline passes.
        for (RawPage::Frame frame = next.receive(); frame.opcode >= 0 && !framed; frame = next.receive())
            framed = frame.opcode == 0x2 && isJpeg(frame.payload);
    }
    EXPECT_TRUE(framed);
}

// The service pings a started page; one that stops answering is closed after the idle time.
TEST_F(TelvoraServiceProtocol, ASilentPageIsClosed)
{
    start("Service.pingInterval=1\nService.idleTimeout=3\n");
    RawPage page(service->port());
    ASSERT_EQ(page.status(), 101);
    page.send(0x82, mainFile(kBoxWorld));
    // Four answered pings at one-second intervals take longer than the idle time of 3 seconds, so
    // the answers are what keeps the page open. After the fourth the test sends nothing more and
    // expects the close.
    for (int ping = 0; ping < 4; ++ping) {
        const RawPage::Frame frame = page.receiveControl();
        ASSERT_EQ(frame.opcode, 0x9);
        page.send(0x8A, frame.payload);
    }
    EXPECT_EQ(page.closeCode(), 1008);
}

}  // namespace
