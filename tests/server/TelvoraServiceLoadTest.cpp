// telvora-service loading worlds as pages hand them over: the type without a content type, the one result
// line per world, file: worlds whose files the page supplies or refuses, and messages that name URLs.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/JpegDecode.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using servicetest::commandMessage;
using servicetest::isFrame;
using servicetest::Page;
using servicetest::ServiceProcess;

// Messages are looked for among a bounded number: frames keep coming meanwhile.
constexpr int kMessageBound = 400;

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TelvoraServiceLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_unique<ServiceProcess>(folder.path());
        ASSERT_NE(service->port(), 0) << service->address();
        page = std::make_unique<Page>(service->port());
        ASSERT_TRUE(page->receiveStartingWith("SESSION:"));
    }

    void sendMain(const std::string& base, const std::string& name, const std::string& world)
    {
        page->send(commandMessage(R"({"0":"MAINFILE","1":")" + base + R"(","2":")" + name +
                                      R"(","3":"","4":""})",
                                  world));
    }

    // The console lines and requests up to the first that begins with prefix (included); LOADURL requests on
    // the way are answered with status 404.
    std::vector<std::string> linesUntil(const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < kMessageBound; ++i) {
            const std::optional<std::string> message = page->receive();
            if (!message)
                break;
            if (isFrame(*message))
                continue;
            std::string line = *message;
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
            if (message->starts_with(prefix))
                return lines;
            if (message->starts_with("LOADURL:"))
                refuse(message->substr(8));
        }
        ADD_FAILURE() << "no line " << prefix;
        return lines;
    }

    void refuse(const std::string& url)
    {
        page->send(commandMessage(R"({"0":"REQFILE","1":"","2":")" + url + R"(","3":"","4":"","5":404})"));
    }

    testsupport::TempFolder folder{"telvora-service-load"};
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<Page> page;
};

TEST_F(TelvoraServiceLoad, AnX3dWorldWithoutContentTypeRenders)
{
    sendMain("file:///home/u/worlds/", "tiny.x3d",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D><Scene><Viewpoint/><Shape><Appearance>"
             "<Material diffuseColor='1 0 0'/></Appearance><Box/></Shape></Scene></X3D>\n");
    const std::vector<std::string> lines = linesUntil("TEXT:STATUS;World loaded:");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "TEXT:STATUS;World loaded: file:///home/u/worlds/tiny.x3d");
    for (const std::string& line : lines)
        EXPECT_FALSE(line.starts_with("TEXT:ERROR;")) << line;

    bool red = false;
    for (int i = 0; i < 50 && !red; ++i) {
        const jpegtest::Image frame = page->currentFrame();
        ASSERT_TRUE(frame.ok);
        const uint8_t* centre = frame.at(frame.width / 2, frame.height / 2);
        red = centre[0] > 120 && centre[1] < 80 && centre[2] < 80;
    }
    EXPECT_TRUE(red);
}

TEST_F(TelvoraServiceLoad, AWorldThatDoesNotReadSaysSoByItsUrl)
{
    // The reader's message and a format's message name the URL, never the cache copy.
    const struct {
        const char* name;
        std::string content;
        const char* message;
    } worlds[] = {{"empty.wrl", "", "TEXT:ERROR;VRML syntax error: line   1 in "},
                  {"drawing", "<?xml version=\"1.0\"?>\n<svg/>\n", "TEXT:ERROR;CityGML Support not available : "}};
    for (const auto& world : worlds) {
        SCOPED_TRACE(world.name);
        sendMain("http://example.test/w/", world.name, world.content);
        const std::string url = std::string("http://example.test/w/") + world.name;
        const std::vector<std::string> lines = linesUntil("TEXT:ERROR;World not loaded:");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "TEXT:ERROR;World not loaded: " + url);
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.starts_with(world.message + url); }),
                  lines.end());
        for (const std::string& line : lines) {
            EXPECT_FALSE(line.starts_with("TEXT:STATUS;World loaded:")) << line;
            EXPECT_EQ(line.find("Library/Caches"), std::string::npos) << line;
        }
    }
}

TEST_F(TelvoraServiceLoad, AWorldWithALateSyntaxErrorLoadsAfterTheErrorsLine)
{
    sendMain("http://example.test/w/", "late.wrl", "#VRML V2.0 utf8\nGroup { }\n12\nGroup { }\n");
    const std::string url = "http://example.test/w/late.wrl";
    const std::vector<std::string> lines = linesUntil("TEXT:STATUS;World loaded:");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "TEXT:STATUS;World loaded: " + url);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                               return line.starts_with("TEXT:ERROR;VRML syntax error: line   3 in " + url);
                           }),
              lines.end());
}

TEST_F(TelvoraServiceLoad, FilesBesideAFileWorldAreAskedOfThePage)
{
    // The first image cannot be had: the texture moves on to the second, which the page sends.
    sendMain("file:///home/u/worlds/", "crowned.wrl",
             "#VRML V2.0 utf8\nViewpoint { position 0 0 5 }\n"
             "Shape { appearance Appearance { texture ImageTexture { url [ \"no_such.png\" \"crown.png\" ] } }\n"
             "  geometry Box { size 4 4 0.1 } }\n");
    std::optional<std::string> request = page->receiveStartingWith("LOADURL:");
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:file:///home/u/worlds/no_such.png");
    refuse("file:///home/u/worlds/no_such.png");
    request = page->receiveStartingWith("LOADURL:");
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "LOADURL:file:///home/u/worlds/crown.png");
    page->send(commandMessage(R"({"0":"REQFILE","1":"","2":"file:///home/u/worlds/crown.png","3":"","4":""})",
                              fileBytes(std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png")));
    bool textured = false;
    for (int i = 0; i < 100 && !textured; ++i) {
        const jpegtest::Image frame = page->currentFrame();
        ASSERT_TRUE(frame.ok);
        const uint8_t* topLeft = frame.at(frame.width / 2 - 60, frame.height / 2 - 60);
        textured = topLeft[0] > 150 && topLeft[1] < 90 && topLeft[2] < 90;
    }
    EXPECT_TRUE(textured);
}

TEST_F(TelvoraServiceLoad, AFileThePageLacksIsReportedOnceByItsUrl)
{
    sendMain("file:///home/u/worlds/", "lacking.wrl",
             "#VRML V2.0 utf8\nViewpoint { position 0 0 5 }\n"
             "Shape { appearance Appearance { texture ImageTexture { url \"no_such.png\" } } geometry Box { } }\n"
             "Transform { translation 2 0 0 children Shape { appearance Appearance {\n"
             "  texture ImageTexture { url \"no_such.png\" } } geometry Box { } } }\n");
    const std::vector<std::string> lines = linesUntil("TEXT:ERROR;Error: File not found");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "TEXT:ERROR;Error: File not found 'file:///home/u/worlds/no_such.png' -> 404 (404)");
    // Later passes bring no second report: each round waits for an answer of the session thread.
    for (int round = 0; round < 5; ++round) {
        const std::string id = std::to_string(700 + round);
        page->send(commandMessage(R"({"0":"getNodeEventOut","1":"","2":"","3":)" + id + "}"));
        for (const std::string& line : linesUntil("RETURN:" + id + ";")) {
            if (line.starts_with("LOADURL:"))
                refuse(line.substr(8));
            EXPECT_FALSE(line.starts_with("TEXT:ERROR;Error: File not found")) << line;
        }
    }
}

// Every kind of file the page lacks is reported in the same form: its URL, what went wrong and a code.
TEST_F(TelvoraServiceLoad, FilesThePageLacksAreReportedInOneForm)
{
    const std::pair<const char*, const char*> worlds[] = {
        {"no_such.png",
         "Shape { appearance Appearance { texture ImageTexture { url \"no_such.png\" } } geometry Box { } }\n"},
        {"no_such.wav", "Sound { source AudioClip { url \"no_such.wav\" loop TRUE } }\n"},
    };
    for (const auto& [name, body] : worlds) {
        sendMain("file:///home/u/worlds/", std::string(name) + ".wrl",
                 std::string("#VRML V2.0 utf8\nViewpoint { position 0 0 5 }\n") + body);
        const std::vector<std::string> lines = linesUntil("TEXT:ERROR;Error: File not found");
        ASSERT_FALSE(lines.empty()) << name;
        // The file's URL, a status that says something, its code.
        const std::regex form("TEXT:ERROR;Error: File not found 'file:///home/u/worlds/" + std::string(name) +
                              "' -> [^ ].* \\([0-9]+\\)");
        EXPECT_TRUE(std::regex_match(lines.back(), form)) << lines.back();
    }
}

// telvora-page hands a world over with its folder as file: base and answers for the files beside it.
TEST_F(TelvoraServiceLoad, ThePageToolSuppliesFilesBesideTheWorldAndStopsAtAFailedLoad)
{
    const fs::path worlds = fs::path(folder.path()) / "worlds";
    fs::create_directories(worlds);
    fs::copy_file(std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png", worlds / "crown.png");
    std::ofstream(worlds / "crowned.wrl") << "#VRML V2.0 utf8\nViewpoint { position 0 0 5 }\n"
                                             "Shape { appearance Appearance { texture ImageTexture { url \"crown.png\" } }\n"
                                             "  geometry Box { } }\n";
    std::ofstream(worlds / "empty.wrl") << "";
    // A texture above the world's folder is handed over only below a --root.
    const fs::path textures = fs::path(folder.path()) / "textures";
    fs::create_directories(textures);
    fs::copy_file(std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png", textures / "crown.png");
    std::ofstream(worlds / "above.wrl") << "#VRML V2.0 utf8\nViewpoint { position 0 0 5 }\n"
                                           "Shape { appearance Appearance { texture ImageTexture {\n"
                                           "  url \"../textures/crown.png\" } } geometry Box { } }\n";
    std::error_code error;
    const fs::path tool = fs::read_symlink("/proc/self/exe", error).parent_path() / "telvora-page";
    const auto run = [&](const char* world, std::string& output, const std::string& more = "") {
        return servicetest::runCommand("'" + tool.string() + "' '" + (worlds / world).string() + "' --out '" +
                                           folder.path() + "/f.jpg' --address " + service->address() + more,
                                       output);
    };
    const std::string folderUrl = "file://" + fs::canonical(worlds).string() + "/";

    std::string output;
    EXPECT_EQ(run("crowned.wrl", output), 0) << output;
    EXPECT_NE(output.find("LOADURL:" + folderUrl + "crown.png"), std::string::npos) << output;
    EXPECT_NE(output.find("TEXT:STATUS;World loaded: " + folderUrl + "crowned.wrl"), std::string::npos) << output;

    output.clear();
    EXPECT_EQ(run("above.wrl", output), 0) << output;
    EXPECT_NE(output.find("TEXT:ERROR;Error: File not found 'file://" + fs::canonical(textures).string() +
                          "/crown.png' -> 404 (404)"),
              std::string::npos)
        << output;
    output.clear();
    EXPECT_EQ(run("above.wrl", output, " --root '" + textures.string() + "'"), 0) << output;
    EXPECT_EQ(output.find("File not found"), std::string::npos) << output;

    output.clear();
    EXPECT_EQ(run("empty.wrl", output), 1) << output;
    EXPECT_NE(output.find("TEXT:ERROR;World not loaded: " + folderUrl + "empty.wrl"), std::string::npos) << output;
    EXPECT_EQ(output.find("no frame arrived"), std::string::npos) << output;
}

}  // namespace
