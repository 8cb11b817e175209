#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/GAtom.h"
#include "core/GWorldLoader.h"
#include "io/GUrl.h"
#include "nodes/grouping/GvInline.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvScene.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"

namespace {

constexpr int32_t kSize = 32;
constexpr uint32_t kClear = 0xFF0000FFu;
constexpr char kRedBoxFile[] = "#VRML V2.0 utf8\n"
                               "PROTO RedBox [ ] { Shape { appearance Appearance { material Material { "
                               "diffuseColor 1 0 0 emissiveColor 1 0 0 } } geometry Box { size 2 2 2 } } }\n";

bool isRed(uint32_t pixel) { return ((pixel >> 16) & 0xFF) > 0xC0 && ((pixel >> 8) & 0xFF) < 0x40; }
bool isGreen(uint32_t pixel) { return ((pixel >> 8) & 0xFF) > 0xC0 && ((pixel >> 16) & 0xFF) < 0x40; }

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

    // One frame, after the loads that arrived; the pixel at (x, y), the centre by default, as 0xAARRGGBB.
    uint32_t frameCentre(int32_t x = kSize / 2, int32_t y = kSize / 2)
    {
        player->lock();
        player->worldLoader().completeLoads();
        player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_TRUE(frames());
        const uint32_t shown = pixel(x, y);
        player->unlock();
        return shown;
    }

    testsupport::TempFolder folder_{"gplayer-externproto"};
};

}  // namespace

// Frames step the loading of an external prototype's file, and its instances draw once it has arrived.
TEST_F(GPlayerExternProtoFrame, AnInstanceDrawsOnceItsFileHasArrived)
{
    write("box.wrl", kRedBoxFile);
    player->loadScene(write("world.wrl", "#VRML V2.0 utf8\n"
                                         "EXTERNPROTO RedBox [ ] \"box.wrl#RedBox\"\n"
                                         "Viewpoint { position 0 0 6 }\n"
                                         "RedBox { }\n")
                          .c_str());
    const uint32_t clear = kClear;
    uint32_t centre = clear;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (centre == clear && std::chrono::steady_clock::now() < deadline) {
        centre = frameCentre();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(centre, clear) << reporter.all();
    EXPECT_GT((centre >> 16) & 0xFF, 0xC0u) << std::hex << centre;
}

// The content of an Inline is read on a loader thread and taken by the browser's thread, which then loads what
// it names: an external prototype's file and an Inline nested in it. Both draw.
TEST_F(GPlayerExternProtoFrame, AnInlinesExternProtoAndNestedInlineDrawOnceRead)
{
    write("box.wrl", kRedBoxFile);
    write("deeper.wrl", "#VRML V2.0 utf8\n"
                        "Shape { appearance Appearance { material Material { diffuseColor 0 1 0 emissiveColor 0 1 0 } }"
                        " geometry Box { size 2 2 2 } }\n");
    write("inner.wrl", "#VRML V2.0 utf8\n"
                       "EXTERNPROTO RedBox [ ] \"box.wrl#RedBox\"\n"
                       "Transform { translation -2 0 0 children RedBox { } }\n"
                       "Transform { translation 2 0 0 children Inline { url \"deeper.wrl\" } }\n");
    player->loadScene(write("world.wrl", "#VRML V2.0 utf8\n"
                                         "Viewpoint { position 0 0 10 }\n"
                                         "DEF I Inline { url \"inner.wrl\" }\n")
                          .c_str());
    const int32_t left = kSize / 4;
    const int32_t right = kSize * 3 / 4;
    bool drawn = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!drawn && std::chrono::steady_clock::now() < deadline) {
        drawn = isRed(frameCentre(left)) && isGreen(frameCentre(right));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(drawn) << std::hex << frameCentre(left) << " " << frameCentre(right) << " " << reporter.all();

    // A frame does not wait for an Inline another thread holds: it draws the Inline as not ready.
    player->lock();
    auto* node = rtCast<GvInline>(player->getScene()->getNameSpace()->findNode(GAtom(L"I")));
    player->unlock();
    ASSERT_NE(node, nullptr);
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        node->lock();
        held = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        node->unlock();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint32_t whileHeld = frameCentre(left);
    done = true;
    holder.join();
    EXPECT_EQ(whileHeld, kClear) << std::hex << whileHeld;
    EXPECT_TRUE(isRed(frameCentre(left)));
}
