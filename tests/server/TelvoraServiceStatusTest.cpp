// Status texts through telvora-service: the resource progress and the pointer's status reach the page as
// "TEXT:STATUS;" lines once per change, however many frames pass meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

using servicetest::commandMessage;
using servicetest::isFrame;
using servicetest::Page;
using servicetest::ServiceProcess;

constexpr char kStatus[] = "TEXT:STATUS;";

class TelvoraServiceStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_unique<ServiceProcess>(folder.path());
        ASSERT_NE(service->port(), 0) << service->address();
        page = std::make_unique<Page>(service->port());
        ASSERT_TRUE(page->receiveStartingWith("SESSION:"));
        std::ifstream in(std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(png.empty());
    }

    void load(const std::string& world)
    {
        page->send(commandMessage(R"({"0":"MAINFILE","1":"http://example.test/","2":"status.wrl","3":"model/vrml","4":""})",
                                  world));
    }

    // The status texts among the messages of the next `passes` session passes (a still world sends no
    // frames: each pass is marked by the answer to a question); every file the service asks for is answered
    // with the test picture.
    std::vector<std::string> statusesOver(int passes)
    {
        std::vector<std::string> statuses;
        for (int pass = 0; pass < passes; ++pass) {
            const std::string answer = "RETURN:" + std::to_string(++id) + ";";
            page->send(commandMessage(R"({"0":"getNodeEventOut","1":"","2":"","3":)" + std::to_string(id) + "}"));
            for (;;) {
                const std::optional<std::string> message = page->receive();
                if (!message) {
                    ADD_FAILURE() << "no answer " << answer;
                    return statuses;
                }
                if (message->starts_with(answer))
                    break;
                if (isFrame(*message))
                    continue;
                std::string line = *message;
                while (!line.empty() && line.back() == '\n')
                    line.pop_back();
                if (line.starts_with(kStatus))
                    statuses.push_back(line.substr(sizeof(kStatus) - 1));
                if (line.starts_with("LOADURL:http://example.test/")) {
                    const std::string name = line.substr(28);
                    page->send(commandMessage(R"({"0":"REQFILE","1":"http://example.test/","2":")" + name +
                                                  R"(","3":"image/png","4":""})",
                                              png));
                }
            }
        }
        return statuses;
    }

    static std::vector<std::string> matching(const std::vector<std::string>& lines, const std::string& part)
    {
        std::vector<std::string> kept;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
        return kept;
    }

    testsupport::TempFolder folder{"telvora-status"};
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<Page> page;
    std::string png;
    int id = 100;
};

TEST_F(TelvoraServiceStatus, ThreeTexturesShowTheirProgressOncePerChange)
{
    load("#VRML V2.0 utf8\n"
         "Viewpoint { position 0 0 8 }\n"
         "Transform { translation -2.5 0 0 children Shape {\n"
         "  appearance Appearance { texture ImageTexture { url \"a.png\" } } geometry Box { } } }\n"
         "Shape { appearance Appearance { texture ImageTexture { url \"b.png\" } } geometry Box { } }\n"
         "Transform { translation 2.5 0 0 children Shape {\n"
         "  appearance Appearance { texture ImageTexture { url \"c.png\" } } geometry Box { } } }\n");
    const std::vector<std::string> progress = matching(statusesOver(40), " resources");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Loaded 3 resources");
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_TRUE(progress[i].starts_with("Loading ") || progress[i].starts_with("Loaded ")) << progress[i];
        EXPECT_EQ(std::count(progress.begin(), progress.end(), progress[i]), 1) << progress[i];
    }
}

// Each world counts its own files: a world that follows one whose files are still on their way counts
// only its own, and its progress never passes its total.
TEST_F(TelvoraServiceStatus, EachWorldCountsItsOwnResources)
{
    // One textured box for each picture.
    const auto world = [](const std::vector<std::string>& pictures) {
        std::string text = "#VRML V2.0 utf8\nViewpoint { position 0 0 8 }\n";
        for (size_t i = 0; i < pictures.size(); ++i)
            text += "Transform { translation " + std::to_string(2.5 * double(i) - 2.5) + " 0 0 children Shape {\n"
                    "  appearance Appearance { texture ImageTexture { url \"" + pictures[i] +
                    "\" } } geometry Box { } } }\n";
        return text;
    };
    load(world({"a.png", "b.png"}));
    // The first world's pictures are asked for and come only after the next world has replaced it.
    ASSERT_TRUE(page->receiveStartingWith("LOADURL:"));
    load(world({"c.png", "d.png", "e.png"}));
    const std::vector<std::string> progress = matching(statusesOver(40), " resources");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Loaded 3 resources");
    for (const std::string& line : progress) {
        int done = 0;
        int total = 0;
        if (std::sscanf(line.c_str(), "Loading %d/%d resources", &done, &total) == 2) {
            EXPECT_LE(done, total) << line;
        }
    }
}

TEST_F(TelvoraServiceStatus, ThePointerStatusChangesOncePerSensorEntered)
{
    load("#VRML V2.0 utf8\n"
         "Viewpoint { position 0 0 10 }\n"
         "Group { children [ TouchSensor { description \"Open the box\" }\n"
         "  Shape { geometry Box { size 3 3 3 } } ] }\n");
    ASSERT_TRUE(page->receiveStartingWith("TEXT:STATUS;World loaded:"));
    // Moves over the box, then off it, each followed by a few frames.
    std::vector<std::string> statuses;
    for (const auto& [x, y] : {std::pair{250, 192}, {256, 192}, {262, 192}, {5, 5}, {8, 5}, {11, 5}}) {
        page->send(commandMessage(R"({"0":"MOUSEMOVE","1":)" + std::to_string(x) + R"(,"2":)" + std::to_string(y) +
                                  "}"));
        const std::vector<std::string> more = statusesOver(3);
        statuses.insert(statuses.end(), more.begin(), more.end());
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"Open the box  ", ""}));
}

}  // namespace
