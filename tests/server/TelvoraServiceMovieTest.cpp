// telvora-service with a world whose MovieTexture names a clip: the clip is asked of the page, the box shows
// its red first frame once sent, and the page reads the movie's duration and size.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/JpegDecode.h"
#include "support/ServingPage.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;

std::string fixtureBytes(const char* name)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/media/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string clipBytes() { return fixtureBytes("red-blue.mp4"); }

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
    const servicetest::Served served = servicetest::serveUntil(
        *page, "http://example.test/", world, {{"http://example.test/clip.mp4", clipBytes()}},
        [](const jpegtest::Image& frame) {
            const uint8_t* centre = frame.at(frame.width / 2, frame.height / 2);
            return centre[0] > 200 && centre[1] < 60 && centre[2] < 60;
        });
    EXPECT_EQ(served.asked, std::vector<std::string>{"http://example.test/clip.mp4"});
    EXPECT_TRUE(served.shown) << served.text();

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

// A movie handed over as the world plays on a quad, known by its name or, without one, by its bytes; its
// frames are the clip's red or blue.
TEST_F(TelvoraServiceMovie, AMovieOpenedAsTheWorldShowsOnAQuad)
{
    const struct {
        const char* name;
        const char* fixture;
    } cases[] = {{"clip.mp4", "red-blue.mp4"}, {"clip.webm", "clip.mkv"}, {"movie", "red-blue.mp4"}};
    for (const auto& c : cases) {
        Page opened(service.port());
        ASSERT_TRUE(opened.receiveStartingWith("SESSION:"));
        const servicetest::Served served = servicetest::serveUntil(
            opened, "http://example.test/", fixtureBytes(c.fixture), {},
            [](const jpegtest::Image& frame) {
                const uint8_t* centre = frame.at(frame.width / 2, frame.height / 2);
                return (centre[0] > 180 || centre[2] > 180) && centre[1] < 80;
            },
            c.name);
        EXPECT_TRUE(served.shown) << c.name << "\n" << served.text();
        EXPECT_TRUE(served.errors.empty()) << c.name << "\n" << served.text();
    }
}

// A world names the service's test-pattern camera: a movie texture shows its bars, and so does a stereo
// movie texture through a stereo capture url.
TEST_F(TelvoraServiceMovie, AWorldNamingTheTestPatternCameraShowsItsBars)
{
    const char* textures[] = {"MovieTexture { url \"videocapture:Test Pattern\" loop TRUE }",
                              "StereoMovieTexture { url \"stereocapture:Test Pattern\" type \"MONO\" loop TRUE }"};
    for (const char* texture : textures) {
        Page opened(service.port());
        ASSERT_TRUE(opened.receiveStartingWith("SESSION:"));
        const std::string world = std::string("#VRML V2.0 utf8\nViewpoint { position 0 0 4 }\n"
                                              "Shape { appearance Appearance { texture ") +
                                  texture + " } geometry Box { size 4 3 0.1 } }\n";
        // Along the middle row: yellow, magenta and cyan bars, at most one of them under the band.
        const servicetest::Served served = servicetest::serveUntil(
            opened, "http://example.test/", world, {}, [](const jpegtest::Image& frame) {
                int yellow = 0, magenta = 0, cyan = 0;
                for (int x = 0; x < frame.width; ++x) {
                    const uint8_t* p = frame.at(x, frame.height / 2);
                    yellow += p[0] > 180 && p[1] > 180 && p[2] < 80;
                    magenta += p[0] > 180 && p[1] < 80 && p[2] > 180;
                    cyan += p[0] < 80 && p[1] > 180 && p[2] > 180;
                }
                return (yellow > 0) + (magenta > 0) + (cyan > 0) >= 2;
            });
        EXPECT_TRUE(served.shown) << texture << "\n" << served.text();
        EXPECT_TRUE(served.errors.empty()) << texture << "\n" << served.text();
    }
}

}  // namespace
