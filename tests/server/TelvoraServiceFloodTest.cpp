// No flood of connections can hold the service: requests that trickle in, WebSockets that never start a
// session and announced messages that never arrive each let a new page in, in a pool of workers and in a
// single process alike. The cases wait on what the service does, never on a window of time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Exception.h>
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
using Clock = std::chrono::steady_clock;

constexpr int kRequestTimeout = 2;
constexpr int kFlood = 64;

std::string mainFile(const std::string& world)
{
    return commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})",
                          world);
}

// A page that keeps trying until it is served: its world loaded and a frame drawn. False when no attempt
// succeeded within the ceiling of a hung test.
bool served(uint16_t port)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(servicetest::kTimeoutSeconds);
    while (Clock::now() < deadline) {
        try {
            Page page(port);
            if (page.receiveStartingWith("SESSION:")) {
                page.send(mainFile("#VRML V2.0 utf8\nShape { geometry Box { } }\n"));
                if (page.receiveFrame().ok)
                    return true;
            }
        } catch (const Poco::Exception&) {
            // Refused (503) while the flood holds its share: tried again.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Service.workers: a pool of two, and the sessions in the service's own process.
class TelvoraServiceFlood : public ::testing::TestWithParam<int> {
protected:
    void start(const std::string& settings = "")
    {
        const std::string file = folder.path() + "/flood.properties";
        std::ofstream(file) << "Service.workers=" << GetParam() << "\nService.requestTimeout=" << kRequestTimeout
                            << "\n" << settings;
        service = std::make_unique<ServiceProcess>(folder.path(), "0", file);
        ASSERT_NE(service->port(), 0);
    }

    testsupport::TempFolder folder{"telvora-flood"};
    std::unique_ptr<ServiceProcess> service;
};

// Each connection sends one byte of its request a second, inside the time of one read: the request as a
// whole runs out of time and the connection is closed long before its last byte, and a new page is served
// meanwhile.
TEST_P(TelvoraServiceFlood, TricklingRequestsLeaveRoomForANewPage)
{
    start();
    const std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service->port()) + "\r\n";
    std::vector<Poco::Net::StreamSocket> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.emplace_back(Poco::Net::SocketAddress("127.0.0.1", service->port()));
        flood.back().setReceiveTimeout(Poco::Timespan(0, 1000));
    }
    std::vector<bool> closed(kFlood, false);
    std::vector<std::string> answers(kFlood);
    bool allClosed = false;
    // One byte a second for each, and what comes back is read ten times a second.
    std::thread trickle([&] {
        for (int tick = 0; tick < 10 * static_cast<int>(request.size()); ++tick) {
            if (std::find(closed.begin(), closed.end(), false) == closed.end()) {
                allClosed = true;
                break;
            }
            for (int i = 0; i < kFlood; ++i) {
                char scrap[512];
                try {
                    if (!closed[i] && tick % 10 == 0)
                        flood[i].sendBytes(&request[static_cast<size_t>(tick / 10)], 1);
                    int received = 0;
                    while (!closed[i] && (received = flood[i].receiveBytes(scrap, sizeof(scrap))) > 0)
                        answers[i].append(scrap, static_cast<size_t>(received));
                    closed[i] = closed[i] || received == 0;
                } catch (const Poco::TimeoutException&) {
                } catch (const Poco::Exception&) {
                    closed[i] = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    EXPECT_TRUE(served(service->port()));
    trickle.join();
    // Every trickling connection was closed before it could send its whole request, none got further.
    EXPECT_TRUE(allClosed);
    int timedOut = 0;
    for (int i = 0; i < kFlood; ++i) {
        EXPECT_TRUE(closed[i]) << "connection " << i;
        timedOut += answers[i].starts_with("HTTP/1.1 408") ? 1 : 0;
        EXPECT_EQ(answers[i].find("101"), std::string::npos) << answers[i];
    }
    EXPECT_GT(timedOut, 0);
}

// WebSockets that never send a MAINFILE or SHARE_SESSION hold at most half of the places, and a new page
// takes the place of the oldest: the start timeout, set far off here, frees none of them.
TEST_P(TelvoraServiceFlood, SilentWebSocketsLeaveRoomForANewPage)
{
    start("Service.startTimeout=3600\n");
    std::vector<std::unique_ptr<RawPage>> flood;
    int open = 0;
    int refused = 0;
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<RawPage>(service->port()));
        open += flood.back()->status() == 101 ? 1 : 0;
        refused += flood.back()->status() == 503 ? 1 : 0;
    }
    // Half are refused while the first are young; on a slow machine later ones may displace them instead.
    EXPECT_GE(open, kFlood / 2);
    EXPECT_EQ(open + refused, kFlood);
    EXPECT_TRUE(served(service->port()));
    // The oldest silent one made the room.
    EXPECT_EQ(flood.front()->closeCode(), 1008);
}

// Eight connections announce the largest message and send nothing more: the budget keeps room for an
// ordinary world, so a ninth page's announcement is taken (a refusal would end its world's load), and
// each stalled announcement is closed with 1008 once nothing has arrived for the request timeout.
TEST_P(TelvoraServiceFlood, StalledAnnouncementsLeaveRoomForAWorld)
{
    start();
    std::vector<std::unique_ptr<RawPage>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<RawPage>(service->port()));
        ASSERT_EQ(stalled.back()->status(), 101);
    }
    Page ninth(service->port());
    ASSERT_TRUE(ninth.receiveStartingWith("SESSION:"));
    for (const std::unique_ptr<RawPage>& page : stalled)
        page->send(0x82, commandMessage(R"({"0":"COMMANDSIZE","1":67108864})"));
    // Seven fit the 512 MiB budget beside the 16 MiB kept for ordinary worlds; one is refused (which one
    // depends on the order the workers ask the service in).

    const std::string world = "#VRML V2.0 utf8\nWorldInfo { info \"" + std::string(10000, 'w') +
                              "\" }\nShape { geometry Box { } }\n";
    const std::string message = mainFile(world);
    ninth.send(commandMessage(R"({"0":"COMMANDSIZE","1":)" + std::to_string(message.size()) + "}"));
    ninth.send(message);
    EXPECT_TRUE(ninth.receiveStartingWith("TEXT:STATUS;World loaded"));

    int refused = 0;
    int closed = 0;
    for (const std::unique_ptr<RawPage>& page : stalled) {
        for (RawPage::Frame frame = page->receive(); frame.opcode >= 0; frame = page->receive()) {
            if (frame.opcode == 0x2 && frame.payload.starts_with("TEXT:ERROR;COMMANDSIZE: 67108864 bytes do not fit")) {
                ++refused;
                break;
            }
            if (frame.opcode == 0x8) {
                closed += frame.payload.substr(0, 2) == RawPage::closePayload(1008) ? 1 : 0;
                EXPECT_TRUE(frame.payload.find("stalled") != std::string::npos) << frame.payload;
                break;
            }
        }
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(closed, 7);
}

INSTANTIATE_TEST_SUITE_P(Workers, TelvoraServiceFlood, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneProcess") : std::string("Pool");
                         });

}  // namespace
