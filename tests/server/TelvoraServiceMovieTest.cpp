// telvora-service with a world whose MovieTexture names a clip: the clip is asked of the page, the box shows
// its red first frame once sent, and the page reads the movie's duration and size.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/JpegDecode.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;

std::string clipBytes()
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/media/red-blue.mp4", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TelvoraServiceMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(service.port(), 0) << service.address();
        page = std::make_unique<Page>(service.port());
        ASSERT_TRUE(page->receiveStartingWith("SESSION:"));
    }

    testsupport::TempFolder folder{"telvora-service-movie"};
    ServiceProcess service{folder.path()};
    std::unique_ptr<Page> page;
};

TEST_F(TelvoraServiceMovie, TheClipIsAskedForShowsItsFirstFrameAndAnswersItsDurationAndSize)
{
    const std::string world = "#VRML V2.0 utf8\n"
                              "Viewpoint { position 0 0 4 }\n"
                              "Shape { appearance Appearance { texture DEF M MovieTexture { url \"clip.mp4\" "
                              "startTime 1e9 } } geometry Box { size 2 2 2 } }\n";
    page->send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"world.wrl","3":"model/vrml","4":""})",
                              world));
    // A question after each answer keeps messages coming while the clip loads, so the wait has an end.
    int32_t questions = 0;
    const auto ask = [&] {
        page->send(commandMessage(R"({"0":"getNodeEventOut","1":"","2":"","3":)" + std::to_string(++questions) + "}"));
    };
    ask();
    std::vector<std::string> asked;
    bool red = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!red && std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> message = page->receive();
        if (!message)
            break;
        if (message->starts_with("RETURN:")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ask();
        } else if (message->starts_with("LOADURL:")) {
            asked.push_back(message->substr(8));
            page->send(commandMessage(R"({"0":"REQFILE","1":"","2":")" + asked.back() + R"(","3":"video/mp4","4":""})",
                                      clipBytes()));
        } else if (servicetest::isFrame(*message)) {
            const jpegtest::Image frame =
                jpegtest::decode(reinterpret_cast<const uint8_t*>(message->data()), message->size());
            const uint8_t* centre = frame.ok ? frame.at(frame.width / 2, frame.height / 2) : nullptr;
            red = centre != nullptr && centre[0] > 200 && centre[1] < 60 && centre[2] < 60;
        }
    }
    EXPECT_EQ(asked, std::vector<std::string>{"http://example.test/clip.mp4"});
    EXPECT_TRUE(red);

    int id = 1000;
    const auto value = [&](const std::string& field) {
        const std::string prefix = "RETURN:" + std::to_string(++id) + ";";
        page->send(commandMessage(R"({"0":"getNodeEventOut","1":"M","2":")" + field + R"(","3":)" +
                                  std::to_string(id) + "}"));
        const std::optional<std::string> answer = page->receiveStartingWith(prefix);
        return answer ? answer->substr(prefix.size()) : std::string("no answer");
    };
    // The two-second clip's container ends with its last frame's start.
    EXPECT_NEAR(std::stod(value("duration")), 2.0, 0.15);
    EXPECT_EQ(value("imageSize"), "64 48");
    EXPECT_EQ(value("isLoaded"), "TRUE");
}

}  // namespace
