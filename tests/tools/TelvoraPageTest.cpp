#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <Poco/Buffer.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/WebSocket.h>

#include "media/image/GJpegFrameEncoder.h"
#include "support/RenderTool.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A service that takes the page's world, then sends its script of messages as they stand and waits for the
// page to go.
class ScriptedSession final : public Poco::Net::HTTPRequestHandler {
public:
    explicit ScriptedSession(const std::vector<std::string>& script) : script_(script) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        try {
            Poco::Net::WebSocket socket(request, response);
            socket.setReceiveTimeout(Poco::Timespan(120, 0));
            Poco::Buffer<char> buffer(0);
            int flags = 0;
            socket.receiveFrame(buffer, flags);
            for (const std::string& message : script_)
                socket.sendFrame(message.data(), static_cast<int>(message.size()),
                                 Poco::Net::WebSocket::FRAME_BINARY);
            // The page's answers are taken until it closes.
            while (socket.receiveFrame(buffer, flags) > 0)
                buffer.resize(0);
        } catch (const Poco::Exception&) {
            // The page went.
        }
    }

private:
    const std::vector<std::string>& script_;
};

class ScriptedService final : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit ScriptedService(const std::vector<std::string>& script) : script_(script) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new ScriptedSession(script_);
    }

private:
    const std::vector<std::string>& script_;
};

std::string solidFrame(uint8_t red, uint8_t blue)
{
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < 8 * 8; ++i)
        pixels.insert(pixels.end(), {blue, 0, red, 255});
    std::vector<uint8_t> out;
    GJpegFrameEncoder encoder;
    EXPECT_TRUE(encoder.encode(pixels.data(), 8, 8, 8 * 4, 90, out));
    return std::string(out.begin(), out.end());
}

// The page writes the frame of the pass that loaded the world, though that pass's other lines come between
// it and the load's line; after a file it supplied or refused it takes a later one.
TEST(TelvoraPage, TakesTheFrameOfTheLoadUnlessAFileCameAfter)
{
    const testsupport::TempFolder folder;
    const fs::path world = fs::path(folder.path()) / "box.wrl";
    std::ofstream(world) << "#VRML V2.0 utf8\nShape { geometry Box { } }\n";
    std::ofstream(fs::path(folder.path()) / "crown.png") << "not read here";
    const std::string supplied = "LOADURL:file://" + fs::canonical(folder.path()).string() + "/crown.png";
    const std::string load = solidFrame(255, 0);
    const std::string later = solidFrame(0, 255);
    const std::string loaded = "TEXT:STATUS;World loaded: file:///box.wrl";
    const struct {
        const char* what;
        std::vector<std::string> script;
        const std::string& written;
    } cases[] = {
        {"lines of the load's pass", {load, "TEXT:STATUS;Loaded 1 resources", "TEXT:STATUS;Loaded", loaded, later},
         load},
        {"a refused file", {"LOADURL:file:///nowhere/lib.mtl", load, loaded, later}, later},
        {"a supplied file", {supplied, load, loaded, later}, later},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
        Poco::Net::HTTPServer server(new ScriptedService(c.script), listening, new Poco::Net::HTTPServerParams);
        server.start();
        const std::string out = folder.path() + "/f.jpg";
        const rendertool::Run run = rendertool::run(
            {world.string(), "--out", out, "--address",
             "ws://127.0.0.1:" + std::to_string(listening.address().port()) + "/ws"},
            "telvora-page");
        server.stopAll(true);
        ASSERT_EQ(run.status, 0) << run.output;
        std::ifstream in(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(bytes == c.written) << run.output;
    }
}

}  // namespace
