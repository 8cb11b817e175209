// telvora-service with worlds that name further files (sounds, OBJ material libraries, links): each is asked
// of the page with LOADURL, and what the page sends, or cannot send, shows in the frames and the console lines.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "support/JpegDecode.h"
#include "support/ServingPage.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace namedfiles {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::Served;
using servicetest::serveUntil;
using servicetest::ServiceProcess;

std::string readData(const std::string& path)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool isRed(const uint8_t* pixel) { return pixel[0] > 150 && pixel[1] < 60 && pixel[2] < 60; }
bool isGreen(const uint8_t* pixel) { return pixel[1] > 150 && pixel[0] < 60 && pixel[2] < 60; }
bool centreRed(const jpegtest::Image& frame) { return isRed(frame.at(frame.width / 2, frame.height / 2)); }

bool contains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

class TelvoraServiceNamedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(service.port(), 0) << service.address();
        page = std::make_unique<Page>(service.port());
        ASSERT_TRUE(page->receiveStartingWith("SESSION:"));
    }

    testsupport::TempFolder folder{"telvora-service-named"};
    ServiceProcess service{folder.path()};
    std::unique_ptr<Page> page;
    const std::string base = "http://example.test/sound/";
};

// The clip's file comes from the page; once it plays, its isActive switches the light on and the box shows red.
TEST_F(TelvoraServiceNamedFiles, AClipsFileIsAskedForAndPlays)
{
    const std::map<std::string, std::string> files = {{base + "tone.wav", readData("sound/tone.wav")}};
    const Served served = serveUntil(*page, base, readData("sound/tone-light.wrl"), files, centreRed, "tone-light.wrl");
    EXPECT_TRUE(served.shown) << served.text();
    EXPECT_EQ(served.asked, std::vector<std::string>{base + "tone.wav"});
    EXPECT_TRUE(served.errors.empty()) << served.errors.front();
}

// A clip the page cannot send, or sends in a form no sound reader takes, is told in one line that says why.
TEST_F(TelvoraServiceNamedFiles, AClipThatCannotPlaySaysWhy)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::string line;
    };
    const Case cases[] = {
        {"missing", {}, "TEXT:ERROR;Error: File not found '" + base + "tone.wav' -> 404 (404)"},
        {"not audio", {{base + "tone.wav", std::string(2000, 'x')}},
         "TEXT:ERROR;Error: Sound file '" + base + "tone.wav' refused: "},
    };
    for (const Case& c : cases) {
        const Served served =
            serveUntil(*page, base, readData("sound/tone-light.wrl"), c.files, centreRed, "tone-light.wrl",
                       [](const std::string& line) { return line.starts_with("TEXT:ERROR;"); });
        ASSERT_EQ(served.errors.size(), 1u) << c.what;
        EXPECT_EQ(served.errors[0].rfind(c.line, 0), 0u) << c.what << ": " << served.errors[0];
        EXPECT_EQ(served.errors[0].find("(0)"), std::string::npos) << c.what << ": " << served.errors[0];
        EXPECT_FALSE(served.shown) << c.what;
    }
}

// Clicking an Anchor loads the world it names from the page: the new world's line and frames follow.
TEST_F(TelvoraServiceNamedFiles, AnAnchorLoadsTheWorldItNamesFromThePage)
{
    const std::string site = "http://example.test/worlds/";
    const std::string box = "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor ";
    const std::string first = "#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\n"
                              "Anchor { url \"next/second.wrl\" children " + box + "1 0 0 } } geometry Box { size 4 4 1 } } }\n";
    const std::map<std::string, std::string> files = {
        {site + "next/second.wrl", "#VRML V2.0 utf8\nViewpoint { position 0 0 6 }\n" + box +
                                       "0 1 0 } } geometry Sphere { radius 2 } }\n"}};
    Served served = serveUntil(*page, site, first, files, centreRed, "first.wrl");
    ASSERT_TRUE(served.shown);

    const jpegtest::Image frame = page->currentFrame();
    ASSERT_TRUE(frame.ok);
    page->send(commandMessage(R"({"0":"MOUSEMOVE","1":)" + std::to_string(frame.width / 2) + R"(,"2":)" +
                              std::to_string(frame.height / 2) + "}"));
    page->send(commandMessage(R"({"0":"MOUSEPRESS","1":0})"));
    page->send(commandMessage(R"({"0":"MOUSERELEASE","1":0})"));
    served = servicetest::serve(*page, files, [](const jpegtest::Image& shown) {
        return isGreen(shown.at(shown.width / 2, shown.height / 2));
    });
    EXPECT_TRUE(served.shown) << served.text();
    EXPECT_EQ(served.asked, std::vector<std::string>{site + "next/second.wrl"});
    EXPECT_TRUE(contains(served.lines, "TEXT:STATUS;World loaded: " + site + "next/second.wrl")) << served.text();
    EXPECT_TRUE(served.errors.empty()) << served.errors.front();
}

// An OBJ's material library and the image it names come from the page, for an OBJ world and for an OBJ
// inlined by a VRML world alike: the square shows the image's quadrants.
TEST_F(TelvoraServiceNamedFiles, AnObjsMaterialLibraryAndItsImageAreAskedFor)
{
    const auto textured = [](const jpegtest::Image& frame) {
        return isRed(frame.at(frame.width / 2 - 60, frame.height / 2 - 60)) &&
               isGreen(frame.at(frame.width / 2 + 60, frame.height / 2 - 60));
    };
    struct Case {
        std::string site;
        std::string world;
        std::string name;
    };
    const Case cases[] = {
        {"http://example.test/obj/", readData("formats/quadrants-quad.obj"), "quadrants-quad.obj"},
        {"http://example.test/inlined/", "#VRML V2.0 utf8\nInline { url \"quadrants-quad.obj\" }\n", "world.wrl"},
    };
    for (const Case& c : cases) {
        const std::map<std::string, std::string> files = {
            {c.site + "quadrants-quad.obj", readData("formats/quadrants-quad.obj")},
            {c.site + "quadrants-quad.mtl", readData("formats/quadrants-quad.mtl")},
            {c.site + "quadrants.png", readData("texturing/quadrants.png")},
        };
        const Served served = serveUntil(*page, c.site, c.world, files, textured, c.name);
        EXPECT_TRUE(served.shown) << c.name << "\n" << served.text();
        std::vector<std::string> expected = {c.site + "quadrants-quad.mtl", c.site + "quadrants.png"};
        if (c.name == "world.wrl")
            expected.insert(expected.begin(), c.site + "quadrants-quad.obj");
        EXPECT_EQ(served.asked, expected) << c.name;
        EXPECT_TRUE(served.errors.empty()) << c.name << ": " << served.errors.front();
    }
}

}  // namespace namedfiles
