#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "io/GUrl.h"
#include "base/GAtom.h"
#include "core/GWorldLoader.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"

namespace {

constexpr int32_t kSize = 32;

// A browser with a background loader on an off-screen device that clears to blue.
class GPlayerExternProtoFrame : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        addAllowedLocalRoot(std::filesystem::path(folder_.path()).wstring().c_str());
        player->setReporter(&reporter);
        player->startLoader();
        ASSERT_TRUE(attachDevice(kSize, kSize));
    }
    void TearDown() override
    {
        WorldPlayer::TearDown();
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
        player->worldLoader().completeLoads();
        player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_TRUE(frames());
        const uint32_t pixel = centre();
        player->unlock();
        return pixel;
    }

    testsupport::TempFolder folder_{"gplayer-externproto"};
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
    EXPECT_NE(centre, clear) << reporter.all();
    EXPECT_GT((centre >> 16) & 0xFF, 0xC0u) << std::hex << centre;
}
