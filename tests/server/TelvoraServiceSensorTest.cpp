// Pointing-device sensors through telvora-service, driven by a page's mouse commands.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/JpegDecode.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::kTimeoutSeconds;
using servicetest::Page;
using servicetest::ServiceProcess;

class TelvoraServiceSensors : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_unique<ServiceProcess>(folder.path());
        ASSERT_NE(service->port(), 0) << service->address();
        page = std::make_unique<Page>(service->port());
        ASSERT_TRUE(page->receiveStartingWith("SESSION:"));
    }

    void load(const std::string& world)
    {
        page->send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"sensor.wrl","3":"model/vrml","4":""})",
                                  world));
        first = page->receiveFrame();
        ASSERT_TRUE(first.ok);
    }
    void send(const std::string& json) { page->send(commandMessage(json)); }
    void moveTo(int x, int y)
    {
        send(R"({"0":"MOUSEMOVE","1":)" + std::to_string(x) + R"(,"2":)" + std::to_string(y) + "}");
    }
    // The text of a node's output; "no answer" when the page got none.
    std::string value(const std::string& node, const std::string& field)
    {
        const std::string prefix = "RETURN:" + std::to_string(++id) + ";";
        send(R"({"0":"getNodeEventOut","1":")" + node + R"(","2":")" + field + R"(","3":)" + std::to_string(id) +
             "}");
        const std::optional<std::string> answer = page->receiveStartingWith(prefix);
        return answer ? answer->substr(prefix.size()) : std::string("no answer");
    }
    // Asks until the answer satisfies the test or the time is up; the last answer.
    std::string waitFor(const std::string& node, const std::string& field,
                        const std::function<bool(const std::string&)>& test)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
        std::string answer = value(node, field);
        while (!test(answer) && answer != "no answer" && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            answer = value(node, field);
        }
        return answer;
    }
    // A later picture that differs from the first one by far more than the coding noise; none within the
    // time.
    std::optional<jpegtest::Image> changedFrame()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            jpegtest::Image later = page->currentFrame();
            if (!later.ok || later.rgb.size() != first.rgb.size())
                return std::nullopt;
            size_t changed = 0;
            for (size_t i = 0; i < first.rgb.size(); ++i)
                changed += std::abs(int(first.rgb[i]) - int(later.rgb[i])) > 64 ? 1 : 0;
            if (changed > 100)
                return later;
        }
        return std::nullopt;
    }

    testsupport::TempFolder folder{"telvora-sensors"};
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<Page> page;
    jpegtest::Image first;
    int id = 100;
};

// A PlaneSensor grouped with the Transform of a Box, its translation routed to the Transform: a press on the
// box and moves of 12 pixels, each taken by its own pass, drag the box to the right. The view stays: a
// second box beside the dragged one keeps its place in the picture. (The browser's "viewpointPosition" is
// checked through the same chain in GPlayerSensorInputTest; page commands reach only the world's nodes.)
TEST_F(TelvoraServiceSensors, APlaneSensorDragMovesTheBoxAndNotTheView)
{
    load("#VRML V2.0 utf8\n"
         "Viewpoint { position 0 0 10 }\n"
         "NavigationInfo { type \"WALK\" headlight TRUE }\n"
         "DirectionalLight { direction 0 0 -1 }\n"
         "Group { children [\n"
         "  DEF DRAG PlaneSensor { }\n"
         "  DEF MOVER Transform { children Shape {\n"
         "    appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
         "    geometry Box { size 2 2 2 } } }\n"
         "] }\n"
         "Transform { translation -3.5 0 0 children Shape {\n"
         "  appearance Appearance { material Material { diffuseColor 0 1 0 } }\n"
         "  geometry Box { size 1 1 1 } } }\n"
         "ROUTE DRAG.translation_changed TO MOVER.set_translation\n");
    const auto green = [](const jpegtest::Image& image) {
        const uint8_t* pixel = image.at(75, 192);
        return pixel[1] > 100 && pixel[0] < 60;
    };
    ASSERT_TRUE(green(first));
    moveTo(256, 192);
    send(R"({"0":"MOUSEPRESS","1":0})");
    EXPECT_EQ(waitFor("DRAG", "isActive", [](const std::string& v) { return v == "TRUE"; }), "TRUE");
    std::string last = value("MOVER", "translation");
    for (int x = 268; x <= 304; x += 12) {
        moveTo(x, 192);
        const std::string now = waitFor("MOVER", "translation", [&](const std::string& v) { return v != last; });
        EXPECT_NE(now, last) << x;
        last = now;
    }
    send(R"({"0":"MOUSERELEASE","1":0})");
    EXPECT_EQ(waitFor("DRAG", "isActive", [](const std::string& v) { return v == "FALSE"; }), "FALSE");
    // The box went right, not up or down, and the release kept the drag as the offset.
    const float x = std::strtof(last.c_str(), nullptr);
    EXPECT_GT(x, 0.5f) << last;
    EXPECT_EQ(value("DRAG", "offset"), last);
    EXPECT_EQ(value("DRAG", "translation"), last);
    const std::optional<jpegtest::Image> later = changedFrame();
    ASSERT_TRUE(later);
    EXPECT_TRUE(green(*later));
}

// A click on a TouchSensor's geometry sends its touchTime to a TimeSensor's startTime, which starts an
// animation that moves a box. The clock's first cycle, from world time 0, ends before the click.
TEST_F(TelvoraServiceSensors, AClickOnATouchSensorStartsAnAnimation)
{
    load("#VRML V2.0 utf8\n"
         "Viewpoint { position 0 0 10 }\n"
         "DirectionalLight { direction 0 0 -1 }\n"
         "Group { children [\n"
         "  DEF TOUCH TouchSensor { }\n"
         "  Shape { appearance Appearance { material Material { diffuseColor 0 0 1 } }\n"
         "    geometry Box { size 2 2 2 } }\n"
         "] }\n"
         "DEF MOVER Transform { translation -3 2 0 children Shape {\n"
         "  appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
         "  geometry Box { size 1 1 1 } } }\n"
         "DEF CLOCK TimeSensor { cycleInterval 1 }\n"
         "DEF PATH PositionInterpolator { key [0 1] keyValue [-3 2 0, 3 2 0] }\n"
         "ROUTE TOUCH.touchTime TO CLOCK.set_startTime\n"
         "ROUTE CLOCK.fraction_changed TO PATH.set_fraction\n"
         "ROUTE PATH.value_changed TO MOVER.set_translation\n");
    ASSERT_EQ(waitFor("CLOCK", "isActive", [](const std::string& v) { return v == "FALSE"; }), "FALSE");
    const std::string before = value("MOVER", "translation");
    moveTo(256, 192);
    send(R"({"0":"MOUSEPRESS","1":0})");
    EXPECT_EQ(waitFor("TOUCH", "isActive", [](const std::string& v) { return v == "TRUE"; }), "TRUE");
    send(R"({"0":"MOUSERELEASE","1":0})");
    EXPECT_EQ(waitFor("TOUCH", "isActive", [](const std::string& v) { return v == "FALSE"; }), "FALSE");
    const std::string moved = waitFor("MOVER", "translation", [&](const std::string& v) { return v != before; });
    EXPECT_NE(moved, before);
    EXPECT_NE(value("TOUCH", "touchTime"), "0");
}

// A page's press and release over the Shape of an Anchor { url "#Far" } bind Far.
TEST_F(TelvoraServiceSensors, AnAnchorClickBindsItsViewpoint)
{
    load("#VRML V2.0 utf8\n"
         "DEF Near Viewpoint { position 0 0 10 }\n"
         "DEF Far Viewpoint { position 100 0 10 }\n"
         "Anchor { url \"#Far\" children Shape { geometry Box { size 2 2 2 } } }\n");
    EXPECT_EQ(value("Far", "isBound"), "FALSE");
    moveTo(256, 192);
    send(R"({"0":"MOUSEPRESS","1":0})");
    send(R"({"0":"MOUSERELEASE","1":0})");
    EXPECT_EQ(waitFor("Far", "isBound", [](const std::string& v) { return v == "TRUE"; }), "TRUE");
}

// A ProximitySensor around the viewer is active after the first frame and reports where the viewer stands;
// a LoadSensor watching an ImageTexture reports the load once the page sends the image.
TEST_F(TelvoraServiceSensors, ProximityAndLoadSensorsReportThroughTheService)
{
    page->send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"sensor.wrl","3":"model/vrml","4":""})",
                              "#VRML V2.0 utf8\n"
                              "Viewpoint { position 0 0 5 }\n"
                              "DEF PS ProximitySensor { size 20 20 20 }\n"
                              "Shape { appearance Appearance { texture DEF TEX ImageTexture { url \"quadrants.png\" } }\n"
                              "  geometry Box { } }\n"
                              "DEF LS LoadSensor { watchList USE TEX }\n"));
    std::optional<std::string> request;
    for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
        request = page->receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:http://example.test/quadrants.png");
    EXPECT_EQ(waitFor("PS", "isActive", [](const std::string& v) { return v == "TRUE"; }), "TRUE");
    EXPECT_EQ(value("PS", "position"), "0 0 5");
    EXPECT_EQ(value("LS", "isLoaded"), "FALSE");

    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty());
    page->send(commandMessage(R"({"0":"REQFILE","1":"http://example.test/","2":"quadrants.png","3":"image/png","4":""})",
                              png));
    EXPECT_EQ(waitFor("LS", "isLoaded", [](const std::string& v) { return v == "TRUE"; }), "TRUE");
    EXPECT_EQ(value("LS", "progress"), "1");
}

}  // namespace
