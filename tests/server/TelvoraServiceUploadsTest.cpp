// What one page sends stays with its own session: each session keeps its page's files in a folder of its
// own, which goes with the session.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/GString.h"
#include "io/FileCache.h"
#include "server/HandlerList.h"
#include "server/Q_QWTelvora.h"
#include "server/WebSocketRequestHandler.h"
#include "support/TelvoraServiceClient.h"
#include "support/TempFolder.h"
#include "vrml/FieldTestSupport.h"

namespace {

namespace fs = std::filesystem;
using servicetest::commandMessage;
using servicetest::kTimeoutSeconds;
using servicetest::Page;
using servicetest::ServiceProcess;

std::string sessionId(Page& page)
{
    const std::optional<std::string> hello = page.receiveStartingWith("SESSION:");
    return hello ? hello->substr(8, 36) : std::string();
}

std::string title(Page& page, int id)
{
    const std::string prefix = "RETURN:" + std::to_string(id) + ";";
    page.send(commandMessage(R"({"0":"getNodeEventOut","1":"T","2":"title","3":)" + std::to_string(id) + "}"));
    const std::optional<std::string> answer = page.receiveStartingWith(prefix);
    return answer ? answer->substr(prefix.size()) : std::string("no answer");
}

// A world is read in the background and the old one answers meanwhile: asks until the title is expected;
// every answer on the way must be one of the page's own worlds (or none yet).
bool titleBecomes(Page& page, int& id, const std::string& expected, char own)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string answer = title(page, ++id);
        if (answer == expected)
            return true;
        if (answer != "undefined" && answer.front() != own) {
            ADD_FAILURE() << "page " << own << " sees " << answer;
            return false;
        }
    }
    return false;
}

class TelvoraServiceUploads : public ::testing::Test {
protected:
    std::string cacheFolder() const { return folder.path() + "/tmp/Library/Caches/com.quellwerk.telvora/"; }
    // The session's folder: in the cache, or in the part of it of the worker that holds the session.
    std::string sessionFolder(const std::string& id) const
    {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(cacheFolder(), error)) {
            if (entry.path().filename().string().starts_with("worker-") && fs::exists(entry.path() / ("~" + id)))
                return (entry.path() / ("~" + id)).string();
        }
        return cacheFolder() + "~" + id;
    }

    testsupport::TempFolder folder{"telvora-service-uploads"};
    ServiceProcess service{folder.path()};
};

// Two pages send different worlds under one URL at the same moment, round after round: each shows its own,
// whether the world is plain, compressed under a world name or unpacked from a compressed name.
TEST_F(TelvoraServiceUploads, TwoPagesUnderOneMainFileUrlEachShowTheirOwn)
{
    struct Case {
        const char* name;
        bool compressed;
    } const cases[] = {{"world.wrl", false}, {"world.wrl", true}, {"world.wrl.gz", true}, {"world.wrz", true}};
    int idA = 0;
    int idB = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.compressed ? " compressed" : ""));
        Page a(service.port());
        Page b(service.port());
        ASSERT_FALSE(sessionId(a).empty());
        ASSERT_FALSE(sessionId(b).empty());
        const std::string command = R"({"0":"MAINFILE","1":"http://127.0.0.1:8000/worlds/","2":")" +
                                    std::string(c.name) + R"(","3":"","4":""})";
        const auto world = [&](const std::string& worldTitle) {
            const std::string text = "#VRML V2.0 utf8\nDEF T WorldInfo { title \"" + worldTitle + "\" }\n";
            return c.compressed ? fieldtest::gzipped(text) : text;
        };
        for (int round = 0; round < 3; ++round) {
            const std::string suffix = std::to_string(round);
            a.send(commandMessage(command, world("a" + suffix)));
            b.send(commandMessage(command, world("b" + suffix)));
            EXPECT_TRUE(titleBecomes(a, idA, "a" + suffix, 'a'));
            EXPECT_TRUE(titleBecomes(b, idB, "b" + suffix, 'b'));
        }
    }
}

// A texture that only page A sent is asked of page B when B's world names it; A's folder goes with A's
// session.
TEST_F(TelvoraServiceUploads, AnotherPagesFileIsAskedForAndTheFolderGoesWithTheSession)
{
    const std::string url = "http://example.test/shared/texture.png";
    std::string folderOfA;
    {
        Page a(service.port());
        const std::string id = sessionId(a);
        ASSERT_FALSE(id.empty());
        a.send(commandMessage(R"({"0":"REQFILE","1":"","2":")" + url + R"(","3":"image/png","4":""})", "png bytes"));
        a.send(commandMessage(R"({"0":"VERSION","1":1})"));
        ASSERT_TRUE(a.receiveStartingWith("RETURN:1;"));
        folderOfA = sessionFolder(id);
        EXPECT_TRUE(fs::is_regular_file(folderOfA + "/example.test/shared/texture.png")) << folderOfA;

        Page b(service.port());
        ASSERT_FALSE(sessionId(b).empty());
        b.send(commandMessage(
            R"({"0":"MAINFILE","1":"http://example.test/","2":"b.wrl","3":"","4":""})",
            "#VRML V2.0 utf8\nShape { appearance Appearance { texture ImageTexture { url \"" + url +
                "\" } } geometry Box { } }\n"));
        std::optional<std::string> request;
        for (int i = 0; i < 200 && !(request && request->starts_with("LOADURL:")); ++i)
            request = b.receive();
        ASSERT_TRUE(request);
        EXPECT_EQ(*request, "LOADURL:" + url);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    while (fs::exists(folderOfA) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(folderOfA));
}

// The page's files are written through the cache, so its size figure counts them, and they leave it with
// the session.
TEST(SessionUploads, TheCacheCountsASessionsFilesUntilItEnds)
{
    testsupport::TempFolder root("telvora-session-uploads");
    const std::string cache = root.path() + "/cache/";
    fs::create_directories(cache);
    ASSERT_TRUE(FileCache::setCacheFolder(stringFromUtf8(cache).text()));
    const int64_t before = FileCache::bytesStored();
    GString folder;
    {
        HandlerList handlers;
        WebSocketRequestHandler connection(handlers, ServiceSettings());
        auto session = std::make_shared<Q_QWTelvora>(connection);
        session->init(connection.id().toString());
        connection.adoptSession(session);
        folder = session->uploadFolder();
        ASSERT_FALSE(folder.isEmpty());
        const std::string payload(1000, 'x');
        const std::string message =
            commandMessage(R"({"0":"REQFILE","1":"http://example.test/","2":"data.bin","3":"","4":""})", payload);
        connection.dispatchCommand(reinterpret_cast<const uint8_t*>(message.data()), message.size());
        EXPECT_TRUE(fs::is_regular_file(stringToUtf8(folder) + "example.test/data.bin"));
        EXPECT_EQ(FileCache::bytesStored(), before + 1000);
    }
    EXPECT_FALSE(fs::exists(stringToUtf8(folder)));
    EXPECT_EQ(FileCache::bytesStored(), before);
}

}  // namespace
