// telvora-service with a world that inlines a file: the file is asked of the page, and the frames show its
// content once the page sends it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/JpegDecode.h"
#include "support/ServingPage.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::Page;
using servicetest::ServiceProcess;
using servicetest::Served;
using servicetest::serveUntil;

std::string readData(const std::string& path)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/render/" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string fixture(const char* name) { return readData(std::string("inline/") + name); }

// A service of its own and a page with its session, for each case.
class TelvoraServiceInline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(service.port(), 0) << service.address();
        page = std::make_unique<Page>(service.port());
        ASSERT_TRUE(page->receiveStartingWith("SESSION:"));
    }

    testsupport::TempFolder folder{"telvora-service-inline"};
    ServiceProcess service{folder.path()};
    std::unique_ptr<Page> page;
};

TEST_F(TelvoraServiceInline, TheInlinedFileIsAskedForAndDrawsOnceSent)
{

    const std::string world = fixture("world.wrl");
    ASSERT_FALSE(world.empty());
    page->send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"world.wrl","3":"model/vrml","4":""})",
                             world));
    std::optional<std::string> request;
    for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
        request = page->receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:http://example.test/box.wrl");

    page->send(commandMessage(R"({"0":"REQFILE","1":"http://example.test/","2":"box.wrl","3":"model/vrml","4":""})",
                             fixture("box.wrl")));
    bool red = false;
    jpegtest::Image frame;
    for (int i = 0; i < 100 && !red; ++i) {
        frame = page->receiveFrame();
        ASSERT_TRUE(frame.ok);
        const uint8_t* centre = frame.at(frame.width / 2, frame.height / 2);
        red = centre[0] > 200 && centre[1] < 60 && centre[2] < 60;
    }
    EXPECT_TRUE(red);
}

bool isRed(const uint8_t* pixel) { return pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60; }
bool isGreen(const uint8_t* pixel) { return pixel[1] > 200 && pixel[0] < 60 && pixel[2] < 60; }

// Each file is asked for by its URL resolved against the file that names it: an Inline inside an Inline's file
// and a texture two folders up from there.
TEST_F(TelvoraServiceInline, NestedFilesAskForUrlsRelativeToThemselves)
{

    const std::string base = "http://h.test/nested-relative/";
    const std::string data = "standard/nested-relative/";
    const std::map<std::string, std::string> files = {
        {base + "parts/left.wrl", readData(data + "parts/left.wrl")},
        {base + "parts/deeper/box.wrl", readData(data + "parts/deeper/box.wrl")},
        {base + "checker.png", readData(data + "checker.png")},
    };
    // The checker's red square at the top left of the box's face, once the texture is on.
    const auto checker = [](const jpegtest::Image& frame) {
        return isRed(frame.at(frame.width / 4, frame.height * 43 / 100));
    };
    const Served served = serveUntil(*page, base, readData(data + "world.wrl"), files, checker);
    EXPECT_TRUE(served.shown);
    EXPECT_EQ(served.asked, (std::vector<std::string>{base + "parts/left.wrl", base + "parts/deeper/box.wrl",
                                                      base + "checker.png"}));
    EXPECT_TRUE(served.errors.empty()) << (served.errors.empty() ? std::string() : served.errors.front());
}

// An Inline's file declares an external prototype and inlines a further file: the session asks for both once
// the Inline's content is in, and draws the prototype's red box on the left and the nested green box on the right.
TEST_F(TelvoraServiceInline, AnInlinesExternProtoAndNestedInlineArriveAndDraw)
{

    const std::string base = "http://h.test/inline-proto/";
    const std::string box = "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor ";
    const std::map<std::string, std::string> files = {
        {base + "inner.wrl", "#VRML V2.0 utf8\n"
                             "EXTERNPROTO RedBox [ ] \"box.wrl#RedBox\"\n"
                             "Transform { translation -2 0 0 children RedBox { } }\n"
                             "Transform { translation 2 0 0 children Inline { url \"deeper.wrl\" } }\n"},
        {base + "box.wrl", "#VRML V2.0 utf8\nPROTO RedBox [ ] { " + box + "1 0 0 } } geometry Box { } } }\n"},
        {base + "deeper.wrl", "#VRML V2.0 utf8\n" + box + "0 1 0 } } geometry Box { } }\n"},
    };
    const std::string world = "#VRML V2.0 utf8\nViewpoint { position 0 0 10 }\nInline { url \"inner.wrl\" }\n";
    const Served served = serveUntil(*page, base, world, files, [](const jpegtest::Image& frame) {
        return isRed(frame.at(frame.width / 2 - frame.height / 4, frame.height / 2)) &&
               isGreen(frame.at(frame.width / 2 + frame.height / 4, frame.height / 2));
    });
    EXPECT_TRUE(served.shown);
    std::vector<std::string> asked = served.asked;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{base + "box.wrl", base + "deeper.wrl", base + "inner.wrl"}));
    EXPECT_TRUE(served.errors.empty()) << (served.errors.empty() ? std::string() : served.errors.front());
}

}  // namespace

// A broken file inlined five times is reported once, by the URL the world gave, never by the service's copy.
TEST_F(TelvoraServiceInline, ABrokenInlinedFileIsReportedOnceByItsUrl)
{
    Page& page = *this->page;

    std::string world = "#VRML V2.0 utf8\nViewpoint { position 0 0 20 }\n";
    for (int i = 0; i < 5; ++i)
        world += "Transform { translation " + std::to_string(i * 2 - 4) + " 0 0 children Inline { url \"head.wrl\" } }\n";
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"crown.wrl","3":"model/vrml","4":""})",
                             world));
    std::vector<std::string> errors;
    int32_t questions = 0;
    const auto ask = [&page, &questions] {
        page.send(commandMessage(R"({"0":"getNodeEventOut","1":"","2":"","3":)" + std::to_string(++questions) + "}"));
    };
    ask();
    // Questions keep the messages coming; 40 answers after the file went out, every report has come.
    int32_t answersAfterFile = -1;
    while (answersAfterFile < 40) {
        const std::optional<std::string> message = page.receive();
        ASSERT_TRUE(message);
        if (message->starts_with("RETURN:")) {
            if (answersAfterFile >= 0)
                ++answersAfterFile;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ask();
        } else if (message->starts_with("LOADURL:")) {
            EXPECT_EQ(*message, "LOADURL:http://example.test/head.wrl");
            page.send(commandMessage(R"({"0":"REQFILE","1":"","2":"http://example.test/head.wrl","3":"","4":""})",
                                     "#VRML V2.0 utf8\nShape { geometry Box { size 1 1 1 } }\nShape { geometry 12 }\n"));
            answersAfterFile = 0;
        } else if (message->starts_with("TEXT:ERROR;")) {
            errors.push_back(*message);
        }
    }
    ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors.back());
    EXPECT_NE(errors[0].find(" 3 in http://example.test/head.wrl (inlined by http://example.test/crown.wrl)"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[0].find(folder.path()), std::string::npos) << errors[0];
}
