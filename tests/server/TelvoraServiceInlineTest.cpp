// telvora-service with a world that inlines a file: the file is asked of the page, and the frames show its
// content once the page sends it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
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

std::string readData(const std::string& path)
{
    std::ifstream in(std::string(TELVORA_TEST_DATA) + "/render/" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string fixture(const char* name) { return readData(std::string("inline/") + name); }

TEST(TelvoraServiceInline, TheInlinedFileIsAskedForAndDrawsOnceSent)
{
    testsupport::TempFolder folder{"telvora-service-inline"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    Page page(service.port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

    const std::string world = fixture("world.wrl");
    ASSERT_FALSE(world.empty());
    page.send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"world.wrl","3":"model/vrml","4":""})",
                             world));
    std::optional<std::string> request;
    for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
        request = page.receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:http://example.test/box.wrl");

    page.send(commandMessage(R"({"0":"REQFILE","1":"http://example.test/","2":"box.wrl","3":"model/vrml","4":""})",
                             fixture("box.wrl")));
    bool red = false;
    jpegtest::Image frame;
    for (int i = 0; i < 100 && !red; ++i) {
        frame = page.receiveFrame();
        ASSERT_TRUE(frame.ok);
        const uint8_t* centre = frame.at(frame.width / 2, frame.height / 2);
        red = centre[0] > 200 && centre[1] < 60 && centre[2] < 60;
    }
    EXPECT_TRUE(red);
}

// Each file is asked for by its URL resolved against the file that names it: an Inline inside an Inline's file
// and a texture two folders up from there.
TEST(TelvoraServiceInline, NestedFilesAskForUrlsRelativeToThemselves)
{
    testsupport::TempFolder folder{"telvora-service-nested"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    Page page(service.port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

    const std::string base = "http://h.test/nested-relative/";
    const std::map<std::string, std::string> files = {
        {base + "parts/left.wrl", "parts/left.wrl"},
        {base + "parts/deeper/box.wrl", "parts/deeper/box.wrl"},
        {base + "checker.png", "checker.png"},
    };
    page.send(commandMessage(R"({"0":"MAINFILE","1":")" + base + R"(","2":"world.wrl","3":"model/vrml","4":""})",
                             readData("standard/nested-relative/world.wrl")));
    std::vector<std::string> asked;
    std::vector<std::string> errors;
    bool checker = false;
    // A question after each answer keeps messages coming while the loads run, so the wait has an end.
    int32_t questions = 0;
    const auto ask = [&page, &questions] {
        page.send(commandMessage(R"({"0":"getNodeEventOut","1":"","2":"","3":)" + std::to_string(++questions) + "}"));
    };
    ask();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!checker && std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> message = page.receive();
        ASSERT_TRUE(message);
        if (message->starts_with("RETURN:")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ask();
        } else if (message->starts_with("LOADURL:")) {
            const std::string url = message->substr(8);
            asked.push_back(url);
            const auto file = files.find(url);
            if (file == files.end()) {
                page.send(commandMessage(R"({"0":"REQFILE","1":"","2":")" + url + R"(","3":"","4":"","5":404})"));
                continue;
            }
            page.send(commandMessage(R"({"0":"REQFILE","1":"","2":")" + url + R"(","3":"","4":""})",
                                     readData("standard/nested-relative/" + file->second)));
        } else if (message->starts_with("TEXT:ERROR;")) {
            errors.push_back(*message);
        } else if (servicetest::isFrame(*message)) {
            // The checker's red square at the top left of the box's face, once the texture is on.
            const jpegtest::Image frame =
                jpegtest::decode(reinterpret_cast<const uint8_t*>(message->data()), message->size());
            ASSERT_TRUE(frame.ok);
            const uint8_t* red = frame.at(frame.width / 4, frame.height * 43 / 100);
            checker = red[0] > 200 && red[1] < 60 && red[2] < 60;
        }
    }
    EXPECT_TRUE(checker);
    EXPECT_EQ(asked, (std::vector<std::string>{base + "parts/left.wrl", base + "parts/deeper/box.wrl",
                                               base + "checker.png"}));
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors.front());
}

}  // namespace

// A broken file inlined five times is reported once, by the URL the world gave, never by the service's copy.
TEST(TelvoraServiceInline, ABrokenInlinedFileIsReportedOnceByItsUrl)
{
    testsupport::TempFolder folder{"telvora-service-broken-inline"};
    ServiceProcess service(folder.path());
    ASSERT_NE(service.port(), 0) << service.address();
    Page page(service.port());
    ASSERT_TRUE(page.receiveStartingWith("SESSION:"));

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
