// telvora-service as a separate process, driven through a WebSocket client as a page drives it.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Buffer.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>

#include "support/JpegDecode.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Poco::Net::WebSocket;
using servicetest::commandMessage;
using servicetest::kTimeoutSeconds;
using servicetest::Page;
using servicetest::ServiceProcess;

class TelvoraService : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_unique<ServiceProcess>(folder.path());
        ASSERT_TRUE(service->address().starts_with("ws://127.0.0.1:")) << service->address();
        ASSERT_TRUE(service->address().ends_with("/ws")) << service->address();
        ASSERT_NE(service->port(), 0);
    }

    std::string cacheFolder() const { return folder.path() + "/tmp/Library/Caches/com.quellwerk.telvora"; }

    testsupport::TempFolder folder{"telvora-service"};
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(TelvoraService, GreetsAndAnswersTheVersionQueries)
{
    Page page(service->port());
    const std::optional<std::string> hello = page.receive();
    ASSERT_TRUE(hello);
    ASSERT_EQ(hello->size(), 8u + 36u + 1u) << *hello;
    EXPECT_TRUE(hello->starts_with("SESSION:")) << *hello;
    EXPECT_EQ(hello->back(), ';');

    page.send(commandMessage(R"({"0":"VERSION","1":7})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:7;8.300");
    page.send(commandMessage(R"({"0":"PRODUCTNAME","1":8})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:8;QW Telvora");
    page.send(commandMessage(R"({"0":"SPECIALBUILD","1":9})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:9;no");
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"BOX","2":"size","3":5})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:5;undefined");
}

TEST_F(TelvoraService, RefusesAHostWithoutThisPort)
{
    // Headers are logged only when asked for.
    const std::string settings = folder.path() + "/trace.properties";
    std::ofstream(settings) << "Service.traceRequests = 1\n";
    service = std::make_unique<ServiceProcess>(folder.path(), "0", settings);
    ASSERT_NE(service->port(), 0);
    // A refused plain request keeps its status and says why in its body's one line.
    using Status = Poco::Net::HTTPResponse::HTTPStatus;
    const auto refusal = [this](const std::string& uri, const std::string& host, bool credentials,
                                Status status = Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED) {
        Poco::Net::HTTPClientSession session("127.0.0.1", service->port());
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri, Poco::Net::HTTPRequest::HTTP_1_1);
        request.set("Host", host);
        if (credentials) {
            request.set("Cookie", "secret-cookie");
            request.set("Authorization", "Basic secret-login");
        }
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& body = session.receiveResponse(response);
        EXPECT_EQ(response.getStatus(), status) << uri << " " << host;
        std::string text;
        std::getline(body, text);
        return text;
    };
    // Admitted requests are logged with their headers, credentials hidden.
    EXPECT_EQ(refusal("/other", "127.0.0.1:" + std::to_string(service->port()), true),
              "This address speaks the Telvora WebSocket protocol at /ws; see docs/protocol.md");
    EXPECT_NE(refusal("/", "example.test", false).find("localhost:" + std::to_string(service->port())),
              std::string::npos);
    // The WebSocket address asked for without the upgrade says what it takes.
    EXPECT_TRUE(refusal("/ws", "127.0.0.1:" + std::to_string(service->port()), false,
                        Poco::Net::HTTPResponse::HTTP_BAD_REQUEST)
                    .starts_with("This address takes WebSocket connections only (GET /ws with Upgrade: websocket): "));
    for (const std::string& host : {std::string("localhost"), "localhost:0" + std::to_string(service->port())}) {
        Poco::Net::HTTPClientSession session("127.0.0.1", service->port());
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPRequest::HTTP_1_1);
        request.set("Host", host);
        Poco::Net::HTTPResponse response;
        EXPECT_THROW(WebSocket(session, request, response), Poco::Net::WebSocketException) << host;
        EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED) << host;
    }
    const fs::path logFile = fs::path(folder.path()) / "data/Quellwerk Software/QW_Vorsa/log.txt";
    std::ifstream in(logFile);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("GET /other HTTP/1.1"), std::string::npos) << log;
    EXPECT_NE(log.find("Cookie: ***"), std::string::npos) << log;
    EXPECT_NE(log.find("Authorization: ***"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_NE(log.find("Request denied"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_directory(fs::path(folder.path()) / "data/Quellwerk Software/cache")) << log;
}

// A lit world arrives as frames of the window's size that show it; a resize to odd sides gives even frames;
// node reads and writes answer on the owner's connection.
TEST_F(TelvoraService, RendersAMainFileAndServesItsNodes)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    const std::string world =
        "#VRML V2.0 utf8\n"
        "Viewpoint { position 0 0 6 }\n"
        "DirectionalLight { direction 0 0 -1 }\n"
        "DEF BOX Shape { appearance Appearance { material DEF PAINT Material { diffuseColor 1 0 0 } }\n"
        "  geometry Box { size 3 3 3 } }\n"
        "DEF LABEL WorldInfo { title \"first\" }\n"
        "DEF EMPTY Group { }\n"
        "DEF ONE Group { children USE LABEL }\n"
        "DEF PAIR Group { children [ USE LABEL WorldInfo { } ] }\n";
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"lit.wrl","3":"model/vrml","4":""})",
                             world));
    const jpegtest::Image frame = page.receiveFrame();
    ASSERT_TRUE(frame.ok);
    EXPECT_EQ(frame.width, 512);
    EXPECT_EQ(frame.height, 384);
    const uint8_t* centre = frame.at(256, 192);
    EXPECT_GT(centre[0], 100) << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]);
    EXPECT_LT(centre[1], 60);
    const uint8_t* corner = frame.at(2, 2);
    EXPECT_LT(corner[0], 60);

    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"title","3":11})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:11;"), "RETURN:11;first");
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"nothing","3":12})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:12;"), "RETURN:12;undefined");
    page.send(commandMessage(R"({"0":"setNodeEventIn","1":"PAINT","2":"set_diffuseColor","3":"0 1 0","4":13})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:13;"), "RETURN:13;true");
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"PAINT","2":"diffuseColor_changed","3":14})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:14;"), "RETURN:14;0 1 0");
    // A node-valued field answers its node's DEF name, else its type.
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"BOX","2":"appearance","3":26})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:26;"), "RETURN:26;Appearance");
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"BOX","2":"geometry","3":27})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:27;"), "RETURN:27;Box");
    // A node list answers its nodes so, as other lists read.
    const std::pair<const char*, const char*> lists[] = {
        {"EMPTY", "RETURN:28;[]"}, {"ONE", "RETURN:29;LABEL"}, {"PAIR", "RETURN:30;[LABEL, WorldInfo]"}};
    for (int i = 0; i < 3; ++i) {
        page.send(commandMessage(std::string(R"({"0":"getNodeEventOut","1":")") + lists[i].first +
                                 R"(","2":"children","3":)" + std::to_string(28 + i) + "}"));
        EXPECT_EQ(page.receiveStartingWith("RETURN:"), lists[i].second);
    }
    struct Refused {
        const char* json;
        const char* answer;
    };
    const Refused refused[] = {
        {R"({"0":"setNodeEventIn","1":"NONE","2":"set_diffuseColor","3":"1 1 1","4":15})", "RETURN:15;false"},
        {R"({"0":"setNodeEventIn","1":"PAINT","2":"set_nothing","3":"1 1 1","4":16})", "RETURN:16;false"},
        {R"({"0":"setNodeEventIn","1":"PAINT","2":"set_diffuseColor","3":"green","4":17})", "RETURN:17;false"},
        {R"({"0":"setNodeEventIn","1":"LABEL","2":"title","3":"x","4":18})", "RETURN:18;false"},
    };
    for (const Refused& r : refused) {
        page.send(commandMessage(r.json));
        EXPECT_EQ(page.receiveStartingWith("RETURN:"), r.answer) << r.json;
    }
    // The event reaches the picture.
    bool green = false;
    for (int i = 0; i < 100 && !green; ++i) {
        const jpegtest::Image next = page.currentFrame();
        ASSERT_TRUE(next.ok);
        const uint8_t* pixel = next.at(256, 192);
        green = pixel[1] > 100 && pixel[0] < 60;
    }
    EXPECT_TRUE(green);

    page.send(commandMessage(R"({"0":"SCREENSIZE","1":801,"2":601})"));
    for (int i = 0; i < 100; ++i) {
        const jpegtest::Image resized = page.receiveFrame();
        ASSERT_TRUE(resized.ok);
        if (resized.width == 512)
            continue;
        EXPECT_EQ(resized.width, 802);
        EXPECT_EQ(resized.height, 602);
        break;
    }
}

// Sides beyond the limit, or below 1, are refused with one line naming the limit, and the frames keep their
// size; the largest allowed size is applied.
TEST_F(TelvoraService, FrameSizesStayWithinTheLimit)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"box.wrl","3":"","4":""})",
                             "#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\nShape { geometry Box { } }\n"));
    ASSERT_EQ(page.receiveFrame().width, 512);
    for (const char* size : {R"("1":65535,"2":65535)", R"("1":2147483647,"2":2147483647)", R"("1":800)"}) {
        page.send(commandMessage(std::string(R"({"0":"SCREENSIZE",)") + size + "}"));
        for (;;) {
            const std::optional<std::string> message = page.receive();
            ASSERT_TRUE(message) << size;
            if (message->starts_with("TEXT:ERROR;")) {
                EXPECT_NE(message->find("4096x4096"), std::string::npos) << *message;
                break;
            }
            // A frame sent meanwhile keeps the size.
            if (uint8_t((*message)[0]) == 0xFF) {
                const jpegtest::Image frame =
                    jpegtest::decode(reinterpret_cast<const uint8_t*>(message->data()), message->size());
                EXPECT_EQ(frame.width, 512);
                EXPECT_EQ(frame.height, 384);
            }
        }
    }
    page.send(commandMessage(R"({"0":"SCREENSIZE","1":4096,"2":4096})"));
    jpegtest::Image frame = page.receiveFrame();
    while (frame.ok && frame.width == 512)
        frame = page.receiveFrame();
    ASSERT_TRUE(frame.ok);
    EXPECT_EQ(frame.width, 4096);
    EXPECT_EQ(frame.height, 4096);
}

// Without an announcement a message must fit 4096 bytes; after "COMMANDSIZE" it arrives whole, and the
// next message goes back to the small buffer.
TEST_F(TelvoraService, LargeMessagesNeedAnAnnouncement)
{
    const std::string large = commandMessage(R"({"0":"VERSION","1":21})", std::string(10000 - 26, 'x'));
    ASSERT_EQ(large.size(), 10000u);
    {
        Page page(service->port());
        ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
        page.send(commandMessage(R"({"0":"COMMANDSIZE","1":10000})"));
        page.send(large);
        EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:21;8.300");
        page.send(commandMessage(R"({"0":"VERSION","1":22})"));
        EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:22;8.300");
    }
    {
        Page page(service->port());
        ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
        page.send(large);
        EXPECT_TRUE(page.endsBeforeAnswer("RETURN:"));
    }
    {
        // Fragments are one message: dispatched whole when they fit, the end of the connection when not.
        Page page(service->port());
        ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
        page.sendInTwoFrames(commandMessage(R"({"0":"VERSION","1":23})"), 9);
        EXPECT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:23;8.300");
        page.sendInTwoFrames(large, 3000);
        EXPECT_TRUE(page.endsBeforeAnswer("RETURN:"));
    }
    {
        Page page(service->port());
        ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
        // A size out of range is refused; the room stays 4096 bytes.
        page.send(commandMessage(R"({"0":"COMMANDSIZE","1":-1})"));
        const std::optional<std::string> refusal = page.receiveStartingWith("TEXT:ERROR;");
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->starts_with("TEXT:ERROR;COMMANDSIZE: the size goes from 1 to 67108864")) << *refusal;
        page.send(large);
        EXPECT_TRUE(page.endsBeforeAnswer("RETURN:"));
    }
}

// Announced rooms count against one budget of all connections while their messages are buffered: an
// announcement past it is refused, and a finished message gives its room back.
TEST(TelvoraServiceBudget, AnnouncedMessagesShareOneBudget)
{
    testsupport::TempFolder folder("telvora-budget");
    const std::string settings = folder.path() + "/budget.properties";
    std::ofstream(settings) << "Service.messageBudget=100000\n";
    ServiceProcess service(folder.path(), "0", settings);
    ASSERT_NE(service.port(), 0);

    const std::string large = commandMessage(R"({"0":"VERSION","1":91})", std::string(50000 - 26, 'x'));
    Page holder(service.port());
    ASSERT_TRUE(holder.receiveStartingWith("SESSION:"));
    holder.send(commandMessage(R"({"0":"COMMANDSIZE","1":60000})"));
    holder.sendFragment(large.substr(0, 20000), true, false);
    // The pong comes after both were taken in: the room is held while the message waits for its rest.
    holder.ping("held");
    ASSERT_EQ(holder.receiveStartingWith("held"), "held");

    Page refused(service.port());
    ASSERT_TRUE(refused.receiveStartingWith("SESSION:"));
    refused.send(commandMessage(R"({"0":"COMMANDSIZE","1":60000})"));
    const std::optional<std::string> refusal = refused.receiveStartingWith("TEXT:ERROR;");
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->starts_with("TEXT:ERROR;COMMANDSIZE: 60000 bytes do not fit")) << *refusal;
    refused.send(large);
    EXPECT_TRUE(refused.endsBeforeAnswer("RETURN:"));

    holder.sendFragment(large.substr(20000), false, true);
    EXPECT_EQ(holder.receiveStartingWith("RETURN:"), "RETURN:91;8.300");

    Page later(service.port());
    ASSERT_TRUE(later.receiveStartingWith("SESSION:"));
    later.send(commandMessage(R"({"0":"COMMANDSIZE","1":60000})"));
    later.send(large);
    EXPECT_EQ(later.receiveStartingWith("RETURN:"), "RETURN:91;8.300");
}

// Names that climb out, or begin at the root, are stored inside the cache all the same.
TEST_F(TelvoraService, StoresFilesInsideTheCache)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    page.send(commandMessage(R"({"0":"REQFILE","1":"","2":"../../escaped-a.txt","3":"text/plain","4":"bad date"})",
                             "a"));
    page.send(commandMessage(R"({"0":"REQFILE","1":"","2":"/escaped-b.txt","3":"text/plain","4":""})", "b"));
    page.send(commandMessage(R"({"0":"VERSION","1":31})"));
    ASSERT_EQ(page.receiveStartingWith("RETURN:"), "RETURN:31;8.300");

    std::vector<std::string> stored;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("escaped-"))
            stored.push_back(entry.path().string());
    }
    ASSERT_EQ(stored.size(), 2u);
    for (const std::string& path : stored)
        EXPECT_TRUE(path.starts_with(cacheFolder() + "/")) << path;
}

// A viewer that joins a session by its id receives the session's file requests; its own session is gone.
TEST_F(TelvoraService, AViewerJoinsASessionByItsId)
{
    Page owner(service->port());
    const std::optional<std::string> hello = owner.receiveStartingWith("SESSION:");
    ASSERT_TRUE(hello);
    const std::string id = hello->substr(8, 36);

    Page viewer(service->port());
    ASSERT_TRUE(viewer.receiveStartingWith("SESSION:"));
    viewer.send(commandMessage(R"({"0":"SHARE_SESSION","1":")" + id + R"("})"));
    EXPECT_EQ(viewer.receiveStartingWith("SESSION_SHARED"), "SESSION_SHARED");
    // A second join on the same connection does nothing.
    viewer.send(commandMessage(R"({"0":"SHARE_SESSION","1":")" + id + R"("})"));
    viewer.send(commandMessage(R"({"0":"VERSION","1":41})"));
    EXPECT_EQ(viewer.receiveStartingWith("RETURN:"), "RETURN:41;8.300");

    const std::string world = "#VRML V2.0 utf8\n"
                              "EXTERNPROTO Thing [] \"http://example.test/thing.wrl#Thing\"\n"
                              "Thing { }\n";
    owner.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"","4":""})", world));
    EXPECT_EQ(viewer.receiveStartingWith("LOADURL:"), "LOADURL:http://example.test/thing.wrl");
    // Node answers go to the owner, also for the viewer's question.
    viewer.send(commandMessage(R"({"0":"getNodeEventOut","1":"X","2":"y","3":42})"));
    EXPECT_EQ(owner.receiveStartingWith("RETURN:"), "RETURN:42;undefined");
}

// When the owner leaves, the session ends; its viewer stays connected and its session commands do nothing.
TEST_F(TelvoraService, AViewerOutlivesTheOwner)
{
    Page viewer(service->port());
    ASSERT_TRUE(viewer.receiveStartingWith("SESSION:"));
    {
        Page owner(service->port());
        const std::optional<std::string> hello = owner.receiveStartingWith("SESSION:");
        ASSERT_TRUE(hello);
        viewer.send(commandMessage(R"({"0":"SHARE_SESSION","1":")" + hello->substr(8, 36) + R"("})"));
        ASSERT_EQ(viewer.receiveStartingWith("SESSION_SHARED"), "SESSION_SHARED");
    }
    // The owner's end is not announced: its session commands, sent meanwhile and after, must find no session
    // being torn down under them (the sanitizers watch), and the version queries are still answered.
    for (int round = 0; round < 20; ++round) {
        viewer.send(commandMessage(R"({"0":"getNodeEventOut","1":"X","2":"y","3":71})"));
        viewer.send(commandMessage(R"({"0":"MAINFILE","1":"","2":"v.wrl","3":"","4":""})", "#VRML V2.0 utf8\n"));
        viewer.send(commandMessage(R"({"0":"MOUSEMOVE","1":5,"2":5})"));
        viewer.send(commandMessage(R"({"0":"VERSION","1":)" + std::to_string(100 + round) + "}"));
        EXPECT_EQ(viewer.receiveStartingWith("RETURN:"), "RETURN:" + std::to_string(100 + round) + ";8.300");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST_F(TelvoraService, AJoinByAnUnknownIdKeepsTheOwnSession)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    page.send(commandMessage(R"({"0":"SHARE_SESSION","1":"01234567-89ab-4def-8123-456789abcdef"})"));
    page.send(commandMessage(R"({"0":"MAINFILE","1":"","2":"a.wrl","3":"","4":""})",
                             "#VRML V2.0 utf8\nDEF T WorldInfo { title \"own\" }\n"));
    // The world has arrived with its first frame.
    ASSERT_TRUE(page.receiveFrame().ok);
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"T","2":"title","3":51})"));
    const std::optional<std::string> answer = page.receiveStartingWith("RETURN:");
    EXPECT_EQ(answer, "RETURN:51;own");

    Page other(service->port());
    ASSERT_TRUE(other.receiveStartingWith("SESSION:"));
    other.send(commandMessage(R"({"0":"SHARE_SESSION","1":"not a session id"})"));
    EXPECT_EQ(other.receiveStartingWith("TEXT:ERROR;"), "TEXT:ERROR;SHARE_SESSION: not a session id\n");
}

// A world's messages reach its own page only.
TEST_F(TelvoraService, ConsoleLinesStayWithTheirSession)
{
    Page quiet(service->port());
    ASSERT_TRUE(quiet.receiveStartingWith("SESSION:"));
    quiet.send(commandMessage(R"({"0":"MAINFILE","1":"","2":"q.wrl","3":"","4":""})", "#VRML V2.0 utf8\nGroup { }\n"));

    Page noisy(service->port());
    ASSERT_TRUE(noisy.receiveStartingWith("SESSION:"));
    noisy.send(commandMessage(R"({"0":"MAINFILE","1":"","2":"n.wrl","3":"","4":""})",
                              "#VRML V2.0 utf8\nDEF A Group { }\nDEF B Group { }\nROUTE A.nothing TO B.addChildren\n"));
    const std::optional<std::string> error = noisy.receiveStartingWith("TEXT:ERROR;");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("nothing"), std::string::npos) << *error;

    // The quiet page's lines until its answer hold nothing of the other world.
    quiet.send(commandMessage(R"({"0":"getNodeEventOut","1":"A","2":"children","3":61})"));
    for (;;) {
        const std::optional<std::string> message = quiet.receive();
        ASSERT_TRUE(message);
        if (message->starts_with("RETURN:")) {
            EXPECT_EQ(*message, "RETURN:61;undefined");
            break;
        }
        EXPECT_EQ(message->find("nothing"), std::string::npos) << *message;
    }
}

// The README's try-it client: hands a world over and writes its first frame of the asked size, for a
// still world and for one that never stops moving; a wrong address is named in the error.
TEST_F(TelvoraService, ThePageToolWritesAFrame)
{
    std::error_code error;
    const fs::path tool = fs::read_symlink("/proc/self/exe", error).parent_path() / "telvora-page";
    const auto run = [&](const std::string& world, const std::string& address, std::string& output) {
        return servicetest::runCommand("'" + tool.string() + "' '" + world + "' --out '" + folder.path() +
                                           "/f.jpg' --size 101x51 --address " + address,
                                       output);
    };
    const std::pair<const char*, const char*> worlds[] = {
        {"box.wrl", "#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\nShape { geometry Box { } }\n"},
        {"spin.wrl", "#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\n"
                     "DEF SPIN Transform { children Shape { geometry Box { } } }\n"
                     "DEF CLOCK TimeSensor { loop TRUE }\n"
                     "DEF TURN OrientationInterpolator { key [0 1] keyValue [0 1 0 0, 0 1 0 3] }\n"
                     "ROUTE CLOCK.fraction_changed TO TURN.set_fraction\n"
                     "ROUTE TURN.value_changed TO SPIN.set_rotation\n"},
    };
    for (const auto& [name, text] : worlds) {
        SCOPED_TRACE(name);
        const std::string world = folder.path() + "/" + name;
        std::ofstream(world) << text;
        fs::remove(folder.path() + "/f.jpg", error);
        std::string output;
        // A world that never stops moving still ends the tool: it fails when its frames never settle.
        ASSERT_EQ(run(world, service->address(), output), 0) << output;
        EXPECT_NE(output.find("frame 102x52"), std::string::npos) << output;
        std::ifstream in(folder.path() + "/f.jpg", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const jpegtest::Image image =
            jpegtest::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, 102);
        EXPECT_EQ(image.height, 52);
    }
    std::string output;
    EXPECT_EQ(run(folder.path() + "/box.wrl", "ws://127.0.0.1:1/ws", output), 1);
    EXPECT_NE(output.find("ws://127.0.0.1:1/ws"), std::string::npos) << output;
}

// The README's try-it runs as written, in a fresh folder, against this service: only the tools' folder and
// the service's address differ.
TEST_F(TelvoraService, TheReadmeTryItRunsAsWritten)
{
    std::ifstream readme(std::string(TELVORA_TEST_DATA) + "/../../README.md");
    ASSERT_TRUE(readme);
    std::error_code error;
    const std::string tools = fs::read_symlink("/proc/self/exe", error).parent_path().string() + "/";
    std::string line;
    bool inTryIt = false;
    bool inBlock = false;
    int commands = 0;
    while (std::getline(readme, line)) {
        if (line.starts_with("## "))
            inTryIt = line == "## Try it";
        if (!inTryIt || !line.starts_with("```")) {
            if (!inTryIt || !inBlock)
                continue;
            const size_t comment = line.find("   #");
            std::string command = line.substr(0, comment);
            if (const size_t at = command.find("build/bin/"); at != std::string::npos)
                command.replace(at, 10, tools);
            if (command.find("telvora-page") != std::string::npos)
                command += " --address " + service->address();
            std::string output;
            EXPECT_EQ(servicetest::runCommand("cd '" + folder.path() + "' && " + command, output), 0)
                << command << "\n" << output;
            if (line.find("\"frame 640x480") != std::string::npos) {
                EXPECT_NE(output.find("frame 640x480"), std::string::npos) << output;
            }
            ++commands;
            continue;
        }
        inBlock = !inBlock;
    }
    EXPECT_EQ(commands, 2);
    EXPECT_TRUE(jpegtest::decodeFile(folder.path() + "/box.jpg").ok);
}

// The service prints one line when a session starts and one when it ends, with its world, its first
// frame, its frames and why it ended.
TEST_F(TelvoraService, PrintsALineWhenASessionStartsAndEnds)
{
    std::string id;
    {
        Page page(service->port());
        const std::optional<std::string> hello = page.receiveStartingWith("SESSION:");
        ASSERT_TRUE(hello);
        id = hello->substr(8, 36);
        EXPECT_EQ(service->waitForLine("session " + id + " started"), "session " + id + " started\n");
        page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"box.wrl","3":"model/vrml","4":""})",
                                 "#VRML V2.0 utf8\nShape { geometry Box { } }\n"));
        ASSERT_TRUE(page.receiveFrame().ok);
        page.close();
    }
    const std::string ended = service->waitForLine("session " + id + " ended");
    EXPECT_NE(ended.find("world http://example.test/box.wrl"), std::string::npos) << ended;
    EXPECT_NE(ended.find("first frame after "), std::string::npos) << ended;
    EXPECT_NE(ended.find("1 frames"), std::string::npos) << ended;
    EXPECT_NE(ended.find("closed with 1000"), std::string::npos) << ended;
    // Without Service.traceRequests the log holds each request's first line, not its headers.
    std::ifstream in(fs::path(folder.path()) / "data/Quellwerk Software/QW_Vorsa/log.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("GET /ws HTTP/1.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("Host: "), std::string::npos) << log;
}

// A looping animation keeps running in the service: frames change over time, and the animated field
// answers different values at different moments. Only "eventually differs" is asked, with generous bounds.
TEST_F(TelvoraService, AnAnimatedWorldChangesOverTime)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    const std::string world =
        "#VRML V2.0 utf8\n"
        "Viewpoint { position 0 0 10 }\n"
        "DirectionalLight { direction 0 0 -1 }\n"
        "DEF MOVER Transform { children Shape {\n"
        "  appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
        "  geometry Box { size 2 2 2 } } }\n"
        "DEF CLOCK TimeSensor { cycleInterval 2 loop TRUE }\n"
        "DEF PATH PositionInterpolator { key [0 0.5 1] keyValue [-3 0 0, 3 0 0, -3 0 0] }\n"
        "ROUTE CLOCK.fraction_changed TO PATH.set_fraction\n"
        "ROUTE PATH.value_changed TO MOVER.set_translation\n";
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"moving.wrl","3":"model/vrml","4":""})",
                             world));
    const jpegtest::Image first = page.receiveFrame();
    ASSERT_TRUE(first.ok);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    bool framesDiffer = false;
    while (!framesDiffer && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const jpegtest::Image later = page.receiveFrame();
        ASSERT_TRUE(later.ok);
        ASSERT_EQ(later.width, first.width);
        // The box moves across the picture: many pixels change by far more than the coding noise.
        size_t changed = 0;
        for (size_t i = 0; i < first.rgb.size(); ++i)
            changed += std::abs(int(first.rgb[i]) - int(later.rgb[i])) > 64 ? 1 : 0;
        framesDiffer = changed > 100;
    }
    EXPECT_TRUE(framesDiffer);

    int id = 80;
    auto translation = [&page, &id]() {
        const std::string prefix = "RETURN:" + std::to_string(++id) + ";";
        page.send(commandMessage(R"({"0":"getNodeEventOut","1":"MOVER","2":"translation","3":)" +
                                 std::to_string(id) + "}"));
        const std::optional<std::string> answer = page.receiveStartingWith(prefix);
        return answer ? answer->substr(prefix.size()) : std::string("no answer");
    };
    const std::string before = translation();
    ASSERT_NE(before, "undefined");
    ASSERT_NE(before, "no answer");
    bool valuesDiffer = false;
    while (!valuesDiffer && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string after = translation();
        ASSERT_NE(after, "no answer");
        valuesDiffer = after != before;
    }
    EXPECT_TRUE(valuesDiffer) << before;
}

// The page's pointer reaches the world's MouseSensor through the device handler: a left press sets
// lButton and the wheel sets mouseWheel.
TEST_F(TelvoraService, PointerInputReachesAMouseSensor)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    const std::string world = "#VRML V2.0 utf8\n"
                              "DEF MS MouseSensor { }\n"
                              "Shape { geometry Box { } }\n";
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"mouse.wrl","3":"model/vrml","4":""})",
                             world));
    ASSERT_TRUE(page.receiveFrame().ok);
    int id = 300;
    auto value = [&page, &id](const std::string& field) {
        const std::string prefix = "RETURN:" + std::to_string(++id) + ";";
        page.send(commandMessage(R"({"0":"getNodeEventOut","1":"MS","2":")" + field + R"(","3":)" +
                                 std::to_string(id) + "}"));
        const std::optional<std::string> answer = page.receiveStartingWith(prefix);
        return answer ? answer->substr(prefix.size()) : std::string("no answer");
    };
    const std::string released = value("lButton");
    const std::string still = value("mouseWheel");
    ASSERT_NE(released, "no answer");
    ASSERT_NE(still, "no answer");
    page.send(commandMessage(R"({"0":"MOUSEMOVE","1":20,"2":20})"));
    page.send(commandMessage(R"({"0":"MOUSEPRESS","1":0})"));
    page.send(commandMessage(R"({"0":"MOUSEWHEEL","1":120})"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    std::string pressed = released;
    std::string turned = still;
    while ((pressed == released || turned == still) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pressed = value("lButton");
        turned = value("mouseWheel");
    }
    EXPECT_NE(pressed, released);
    EXPECT_NE(turned, still);
}

// Pixels that differ between two frames of one size by far more than the coding noise.
size_t changedPixels(const jpegtest::Image& a, const jpegtest::Image& b)
{
    size_t changed = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        int most = 0;
        for (size_t c = 0; c < 3; ++c)
            most = std::max(most, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        changed += most > 64 ? 1 : 0;
    }
    return changed;
}

// A world of two differently coloured shapes side by side, so that any turn or move of the viewer shows.
std::string navigationWorld(const std::string& type)
{
    return "#VRML V2.0 utf8\n"
           "NavigationInfo { type \"" + type + "\" speed 4 }\n"
           "Viewpoint { position 0 0 8 }\n"
           "DirectionalLight { direction 0 0 -1 }\n"
           "Transform { translation -1.5 0 0 children Shape {\n"
           "  appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
           "  geometry Box { size 2 2 2 } } }\n"
           "Transform { translation 1.5 0 0 children Shape {\n"
           "  appearance Appearance { material Material { diffuseColor 0 1 0 } }\n"
           "  geometry Sphere { radius 1 } } }\n";
}

class TelvoraServiceNavigation : public TelvoraService {
protected:
    // The picture once every command sent so far has been taken.
    static jpegtest::Image frameAfterCommands(Page& page) { return page.currentFrame(); }

    // The session's next pass has begun, with the input sent so far.
    static void pass(Page& page) { EXPECT_TRUE(page.nextPass()); }

    // As a page drags: the pointer goes to the start, the left button goes down, the pointer moves in steps
    // with one message per frame pass, rests for holdPasses passes and the button is released.
    static void drag(Page& page, int x, int y, int stepX, int stepY, int steps, int holdPasses)
    {
        const auto move = [&page](int px, int py) {
            page.send(commandMessage(R"({"0":"MOUSEMOVE","1":)" + std::to_string(px) + R"(,"2":)" +
                                     std::to_string(py) + "}"));
            pass(page);
        };
        move(x, y);
        page.send(commandMessage(R"({"0":"MOUSEPRESS","1":0})"));
        pass(page);
        for (int i = 1; i <= steps; ++i)
            move(x + stepX * i, y + stepY * i);
        for (int i = 0; i < holdPasses; ++i)
            pass(page);
        page.send(commandMessage(R"({"0":"MOUSERELEASE","1":0})"));
        pass(page);
    }

    // Loads the world and answers a frame of it once the picture holds still.
    jpegtest::Image settledFrame(Page& page, const std::string& world)
    {
        page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"nav.wrl","3":"model/vrml","4":""})",
                                 world));
        jpegtest::Image previous = page.receiveFrame();
        for (int i = 0; i < 20 && previous.ok; ++i) {
            pass(page);
            jpegtest::Image next = frameAfterCommands(page);
            if (!next.ok || changedPixels(previous, next) == 0)
                return next;
            previous = std::move(next);
        }
        return {};
    }
};

// A left drag sideways in EXAMINE orbits the viewer: the frame after the drag is not the frame before it,
// while without input the picture holds still.
TEST_F(TelvoraServiceNavigation, AnExamineDragTurnsTheView)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    const jpegtest::Image before = settledFrame(page, navigationWorld("EXAMINE"));
    ASSERT_TRUE(before.ok);
    pass(page);
    const jpegtest::Image still = frameAfterCommands(page);
    ASSERT_TRUE(still.ok);
    EXPECT_LT(changedPixels(before, still), 50u);

    drag(page, 200, 192, 12, 0, 10, 0);
    const jpegtest::Image after = frameAfterCommands(page);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.width, before.width);
    EXPECT_GT(changedPixels(before, after), 500u);
}

// A left drag upwards in WALK, held for a few passes, walks the viewer towards the shapes.
TEST_F(TelvoraServiceNavigation, AWalkDragMovesTheViewer)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    const jpegtest::Image before = settledFrame(page, navigationWorld("WALK"));
    ASSERT_TRUE(before.ok);

    drag(page, 256, 300, 0, -15, 10, 6);
    const jpegtest::Image after = frameAfterCommands(page);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.width, before.width);
    EXPECT_GT(changedPixels(before, after), 500u);
}

// In GAME the page's pointer looks around without a button: moves to the right turn the view, each step
// measured from where the session holds its pointer.
TEST_F(TelvoraServiceNavigation, GameModeLooksAroundWithThePointer)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    const jpegtest::Image before = settledFrame(page, navigationWorld("GAME"));
    ASSERT_TRUE(before.ok);
    pass(page);
    const jpegtest::Image still = frameAfterCommands(page);
    ASSERT_TRUE(still.ok);
    EXPECT_LT(changedPixels(before, still), 50u);

    for (int i = 0; i <= 8; ++i) {
        page.send(commandMessage(R"({"0":"MOUSEMOVE","1":)" + std::to_string(200 + 15 * i) + R"(,"2":192})"));
        pass(page);
    }
    pass(page);
    const jpegtest::Image after = frameAfterCommands(page);
    ASSERT_TRUE(after.ok);
    EXPECT_GT(changedPixels(before, after), 500u);
}

TEST_F(TelvoraService, ASecondServiceOnATakenPortEndsWithStatus70)
{
    ServiceProcess second(folder.path(), std::to_string(service->port()));
    EXPECT_EQ(second.address(), "");
    EXPECT_EQ(second.terminate(0), 70);
}

TEST_F(TelvoraService, SigtermEndsTheServiceWithStatusZero)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    EXPECT_EQ(service->terminate(SIGTERM), 0);
}

// A damper set from the page carries the box over the next frames, reporting its motion through
// "isActive" and ending on its destination.
TEST_F(TelvoraService, ADamperSetFromThePageMovesTheBox)
{
    Page page(service->port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
    const std::string world =
        "#VRML V2.0 utf8\n"
        "Viewpoint { position 0 0 10 }\n"
        "DEF D PositionDamper { tau 0.3 }\n"
        "DEF T Transform { children Shape { appearance Appearance { material Material { diffuseColor 0 0 0\n"
        "  emissiveColor 1 0 0 } } geometry Box { size 2 2 2 } } }\n"
        "ROUTE D.value_changed TO T.set_translation\n";
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"damper.wrl","3":"","4":""})",
                             world));
    const jpegtest::Image before = page.receiveFrame();
    ASSERT_TRUE(before.ok);
    EXPECT_GT(before.at(256, 192)[0], 200);
    page.send(commandMessage(R"({"0":"setNodeEventIn","1":"D","2":"set_destination","3":"2 0 0","4":1})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:1;"), "RETURN:1;true");
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"D","2":"isActive","3":2})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:2;"), "RETURN:2;TRUE");
    bool resting = false;
    for (int i = 0; i < 400 && !resting; ++i) {
        ASSERT_TRUE(page.receiveFrame().ok);
        const std::string id = std::to_string(100 + i);
        page.send(commandMessage(R"({"0":"getNodeEventOut","1":"D","2":"isActive","3":)" + id + "}"));
        resting = page.receiveStartingWith("RETURN:" + id + ";") == "RETURN:" + id + ";FALSE";
    }
    ASSERT_TRUE(resting);
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"D","2":"value_changed","3":3})"));
    EXPECT_EQ(page.receiveStartingWith("RETURN:3;"), "RETURN:3;2 0 0");
    // The box left the centre: the frames differ.
    const jpegtest::Image after = page.currentFrame();
    ASSERT_TRUE(after.ok);
    EXPECT_LT(after.at(256, 192)[0], 60);
}

// The service's processes share one log, which any of them may rotate or purge under the others, and whose
// folder may be taken away: a line the file does not take is lost and the page is served. Here the log's
// name is a folder, so no line is ever written.
TEST(TelvoraServiceLog, APageIsServedWhenTheLogTakesNoLine)
{
    for (const int workers : {1, 2}) {
        SCOPED_TRACE(workers);
        testsupport::TempFolder folder{"telvora-log"};
        fs::create_directories(folder.path() + "/data/Quellwerk Software/QW_Vorsa/log.txt");
        const std::string settings = folder.path() + "/log.properties";
        std::ofstream(settings) << "Service.workers=" << workers << "\n";
        ServiceProcess service(folder.path(), "0", settings);
        ASSERT_NE(service.port(), 0) << service.address();
        Page page(service.port());
        ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
        page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"box.wrl","3":"","4":""})",
                                 "#VRML V2.0 utf8\nShape { geometry Box { } }\n"));
        EXPECT_TRUE(page.receiveFrame().ok);
    }
}

}  // namespace
