// What a page receives and when: frames only for a changed picture, a page that stops reading, shutdown.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <iterator>
#include <string>
#include <thread>

#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::isFrame;
using servicetest::kTimeoutSeconds;
using servicetest::Page;
using servicetest::ServiceProcess;

const char* const kStillWorld =
    "#VRML V2.0 utf8\n"
    "Viewpoint { position 0 0 6 }\n"
    "DirectionalLight { direction 0 0 -1 }\n"
    "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { } }\n"
    "DEF LABEL WorldInfo { title \"still\" }\n";

const char* const kMovingWorld =
    "#VRML V2.0 utf8\n"
    "Viewpoint { position 0 0 10 }\n"
    "DEF MOVER Transform { children Shape { geometry Box { size 2 2 2 } } }\n"
    "DEF CLOCK TimeSensor { cycleInterval 2 loop TRUE }\n"
    "DEF PATH PositionInterpolator { key [0 0.5 1] keyValue [-3 0 0, 3 0 0, -3 0 0] }\n"
    "DEF LABEL WorldInfo { title \"moving\" }\n"
    "ROUTE CLOCK.fraction_changed TO PATH.set_fraction\n"
    "ROUTE PATH.value_changed TO MOVER.set_translation\n";

void loadWorld(Page& page, const std::string& world)
{
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"w.wrl","3":"model/vrml","4":""})",
                             world));
}

// Asks the title rounds times, one question after the other's answer, so that the session runs at least
// rounds passes; the frames that arrive meanwhile.
int framesDuringRounds(Page& page, int rounds)
{
    int frames = 0;
    for (int i = 0; i < rounds; ++i) {
        const std::string id = std::to_string(100 + i);
        page.send(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"title","3":)" + id + "}"));
        for (;;) {
            const std::optional<std::string> message = page.receive();
            if (!message)
                return -1;
            if (isFrame(*message))
                ++frames;
            if (message->starts_with("RETURN:" + id + ";"))
                break;
        }
    }
    return frames;
}

class TelvoraServiceSend : public ::testing::Test {
protected:
    void start(const std::string& settings = "")
    {
        std::string file;
        if (!settings.empty()) {
            file = folder.path() + "/telvora.properties";
            std::ofstream(file) << settings;
        }
        service = std::make_unique<ServiceProcess>(folder.path(), "0", file);
        ASSERT_NE(service->port(), 0);
    }

    testsupport::TempFolder folder{"telvora-service-send"};
    std::unique_ptr<ServiceProcess> service;
};

// A still world sends its first frame and then nothing until something changes the picture; an animated
// one keeps sending.
TEST_F(TelvoraServiceSend, FramesOnlyWhenThePictureChanges)
{
    start();
    Page still(service->port());
    Page moving(service->port());
    ASSERT_TRUE(still.receiveStartingWith("SESSION:"));
    ASSERT_TRUE(moving.receiveStartingWith("SESSION:"));
    loadWorld(still, kStillWorld);
    loadWorld(moving, kMovingWorld);
    ASSERT_TRUE(still.receiveFrame().ok);
    ASSERT_TRUE(moving.receiveFrame().ok);

    // The first rounds may still see the frame of a pass that ran before the question.
    framesDuringRounds(still, 2);
    EXPECT_EQ(framesDuringRounds(still, 10), 0);
    EXPECT_GT(framesDuringRounds(moving, 10), 3);

    still.send(commandMessage(R"({"0":"SCREENSIZE","1":320,"2":240})"));
    const jpegtest::Image resized = still.receiveFrame();
    ASSERT_TRUE(resized.ok);
    EXPECT_EQ(resized.width, 320);
    still.send(commandMessage(R"({"0":"MOUSEWHEEL","1":120})"));
    EXPECT_TRUE(still.receiveFrame().ok);
}

// Time sensors that change nothing drawn keep the session quiet after its first frame; a rotating box
// keeps sending.
TEST_F(TelvoraServiceSend, TimeSensorsSendFramesOnlyWhenTheyMoveSomethingDrawn)
{
    const std::string box = "#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\n"
                            "DEF SPIN Transform { children Shape { geometry Box { } } }\n"
                            "DEF LABEL WorldInfo { title \"t\" }\n"
                            "DEF TURN OrientationInterpolator { key [0 1] keyValue [0 1 0 0, 0 1 0 3] }\n";
    const std::string routed = "ROUTE CLOCK.fraction_changed TO TURN.set_fraction\n"
                               "ROUTE TURN.value_changed TO SPIN.set_rotation\n";
    struct Case {
        const char* name;
        std::string world;
        bool moves;
    };
    const Case cases[] = {
        {"disabled", box + "DEF CLOCK TimeSensor { enabled FALSE loop TRUE }\n" + routed, false},
        // World time starts at the load: this one has run from 0.1 s to 0.3 s.
        {"finished", box + "DEF CLOCK TimeSensor { loop FALSE startTime 0.1 cycleInterval 0.2 }\n" + routed, false},
        {"routed nowhere", box + "DEF CLOCK TimeSensor { loop TRUE }\n", false},
        {"driving an interpolator only", box + "DEF CLOCK TimeSensor { loop TRUE }\n"
                                               "ROUTE CLOCK.fraction_changed TO TURN.set_fraction\n",
         false},
        {"rotating", box + "DEF CLOCK TimeSensor { loop TRUE }\n" + routed, true},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(service->port());
        ASSERT_TRUE(page.receiveStartingWith("SESSION:"));
        loadWorld(page, c.world);
        ASSERT_TRUE(page.receiveFrame().ok);
        // World time follows the clock in the service: the finished sensor has ended after this.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The first rounds may still see the frame of a pass that ran before the question.
        framesDuringRounds(page, 2);
        const int frames = framesDuringRounds(page, 10);
        if (c.moves)
            EXPECT_GT(frames, 3);
        else
            EXPECT_EQ(frames, 0);
    }
}

// A page that stops reading loses its connection after the send timeout; another session loads and draws
// meanwhile.
TEST_F(TelvoraServiceSend, APageThatStopsReadingIsClosedAndOthersGoOn)
{
    start("Service.sendTimeout = 1\n");
    Page stalled(service->port());
    stalled.setReceiveBufferSize(4096);
    ASSERT_TRUE(stalled.receiveStartingWith("SESSION:"));
    // Large frames of a moving world fill every buffer on the way within moments.
    stalled.send(commandMessage(R"({"0":"SCREENSIZE","1":1600,"2":1200})"));
    loadWorld(stalled, kMovingWorld);

    Page other(service->port());
    ASSERT_TRUE(other.receiveStartingWith("SESSION:"));
    loadWorld(other, kStillWorld);
    ASSERT_TRUE(other.receiveFrame().ok);
    other.send(commandMessage(R"({"0":"getNodeEventOut","1":"LABEL","2":"title","3":7})"));
    EXPECT_EQ(other.receiveStartingWith("RETURN:7;"), "RETURN:7;still");

    // The service gives up on the page (its log says so); reading again finds what the buffers held, then
    // the end of the connection.
    const std::string log = folder.path() + "/data/Quellwerk Software/QW_Vorsa/log.txt";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    bool gaveUp = false;
    while (!gaveUp && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(log);
        gaveUp = std::string(std::istreambuf_iterator<char>(in), {}).find("Send failed") != std::string::npos;
    }
    EXPECT_TRUE(gaveUp);
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline)
        closed = !stalled.receive().has_value();
    EXPECT_TRUE(closed);

    other.send(commandMessage(R"({"0":"VERSION","1":8})"));
    EXPECT_EQ(other.receiveStartingWith("RETURN:8;"), "RETURN:8;8.300");
}

// SIGTERM: every page gets close 1001 ("going away"), and the service exits with status 0.
TEST_F(TelvoraServiceSend, SigtermClosesEachPageWithGoingAway)
{
    start();
    Page first(service->port());
    Page second(service->port());
    ASSERT_TRUE(first.receiveStartingWith("SESSION:"));
    ASSERT_TRUE(second.receiveStartingWith("SESSION:"));
    loadWorld(second, kMovingWorld);
    ASSERT_TRUE(second.receiveFrame().ok);
    std::future<int> status = std::async(std::launch::async, [this] { return service->terminate(SIGTERM); });
    EXPECT_EQ(first.receiveCloseCode(), 1001);
    EXPECT_EQ(second.receiveCloseCode(), 1001);
    first.close(1001);
    second.close(1001);
    EXPECT_EQ(status.get(), 0);
}

}  // namespace
