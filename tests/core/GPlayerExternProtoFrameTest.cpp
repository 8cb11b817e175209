#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "io/GUrl.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "out/video/GglRenderState.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvNodeFactory.h"

namespace {

constexpr int32_t kSize = 32;

// A browser with a background loader on an off-screen device that clears to blue.
class GPlayerExternProtoFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        addAllowedLocalRoot(std::filesystem::path(folder_.path()).wstring().c_str());
        player->setReporter(&log);
        player->startLoader();
        auto made = std::make_unique<GOpenglDeviceWGL>(nullptr);
        GglRenderState* state = made->getRenderState();
        ASSERT_NE(state, nullptr);
        ASSERT_GT(made->setupContext(kSize, kSize, false, true, 0, 24, 0, 0, 0, 0, true), 0);
        made->makeCurrent();
        state->backBufferWidth = kSize;
        state->backBufferHeight = kSize;
        ASSERT_TRUE(state->initCapabilities());
        device = made.get();
        player->adoptDevice(std::move(made));
        player->setWindowSize(kSize, kSize);
    }
    void TearDown() override
    {
        player->shutdown();
        resetAllowedLocalRoots();
    }

    std::wstring write(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = std::filesystem::path(folder_.path()) / name;
        std::ofstream(path) << content;
        return path.wstring();
    }

    // One frame, after the loads that arrived; the centre pixel as 0xAARRGGBB.
    uint32_t frameCentre()
    {
        player->lock();
        player->completeLoads();
        player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_TRUE(player->renderFrame(RECT{0, 0, kSize, kSize}, GPlayer::kFrameNoPresent));
        BITMAPINFOHEADER image;
        image.biWidth = 1;
        image.biHeight = 1;
        image.biBitCount = 32;
        uint32_t pixel = 0;
        const RECT source{kSize / 2, kSize / 2, kSize / 2 + 1, kSize / 2 + 1};
        EXPECT_TRUE(device->readPixels(image, &pixel, source));
        player->unlock();
        return pixel;
    }

    testsupport::TempFolder folder_{"gplayer-externproto"};
    testsupport::RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
    GOpenglDeviceWGL* device = nullptr;
};

}  // namespace

// Frames step the loading of an external prototype's file, and its instances draw once it has arrived.
TEST_F(GPlayerExternProtoFrame, AnInstanceDrawsOnceItsFileHasArrived)
{
    write("box.wrl", "#VRML V2.0 utf8\n"
                     "PROTO RedBox [ ] { Shape { appearance Appearance { material Material { diffuseColor 1 0 0 "
                     "emissiveColor 1 0 0 } } geometry Box { size 2 2 2 } } }\n");
    player->loadScene(write("world.wrl", "#VRML V2.0 utf8\n"
                                         "EXTERNPROTO RedBox [ ] \"box.wrl#RedBox\"\n"
                                         "Viewpoint { position 0 0 6 }\n"
                                         "RedBox { }\n")
                          .c_str());
    const uint32_t clear = 0xFF0000FFu;
    uint32_t centre = clear;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (centre == clear && std::chrono::steady_clock::now() < deadline) {
        centre = frameCentre();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(centre, clear) << log.all();
    EXPECT_GT((centre >> 16) & 0xFF, 0xC0u) << std::hex << centre;
}
