#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes its allocations hold (its header is not in every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "core/EngineClasses.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GWorldLoader.h"
#include "device/opengl/GOpenglDeviceWGL.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kBudgetFrameSize = 64;
constexpr int64_t kMegabyte = int64_t{1} << 20;

// Bytes the process's allocations hold now.
int64_t heapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

std::filesystem::path fixture(const char* name)
{
    return std::filesystem::path(TELVORA_TEST_DATA) / "vrml" / name;
}

// A browser on an off-screen device, with worlds read into scenes the test sets up before they expand.
class GPlayerProtoBudget : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        player->setReporter(&log);
        auto made = std::make_unique<GOpenglDeviceWGL>(nullptr);
        ASSERT_TRUE(testsupport::setUpOffscreenDevice(*made, kBudgetFrameSize, kBudgetFrameSize));
        player->adoptDevice(std::move(made));
        player->setWindowSize(kBudgetFrameSize, kBudgetFrameSize);
    }
    void TearDown() override { player->shutdown(); }

    // Reads the world into a scene of this browser; its budget gets limit before anything expands.
    GvScene* read(const std::filesystem::path& path, int64_t limit)
    {
        world_.set(new GvScene);
        auto* scene = static_cast<GvScene*>(world_.get());
        scene->setBrowser(player.get());
        scene->memoryBudget()->setLimit(limit);
        EXPECT_EQ(readSceneFile(path.wstring().c_str(), 0, nullptr, &log, scene, 0), 0) << log.all();
        return scene;
    }

    // Makes the world the browser's and draws one frame.
    void showAndDraw(GvScene* scene)
    {
        player->lock();
        EXPECT_EQ(player->replaceWorld(scene, nullptr, true, true), 0) << log.all();
        EXPECT_TRUE(player->frameRenderer().renderFrame(RECT{0, 0, kBudgetFrameSize, kBudgetFrameSize},
                                                        GPlayer::kFrameNoPresent));
        player->unlock();
    }

    testsupport::RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
    GvNodeHandle world_;
};

// A kilobyte of seven PROTO levels of ten instances each would copy ten million nodes: under a budget of
// 64 MB the first frame is drawn from what fits, the world says once which PROTO it left empty, and what
// the copies take stays within the budget.
TEST_F(GPlayerProtoBudget, SevenLevelsStopAtTheWorldsBudgetAndStillDraw)
{
    // The browser's own memory comes first: its device and the buffers of a first frame.
    showAndDraw(read(fixture("proto-levels-1.wrl"), kGvDefaultMemoryLimit));
    const int64_t own = heapBytesInUse();

    // The walk's bound of shape instances would end the expansions long before the budget does.
    const testsupport::TempFolder folder("proto-budget");
    const std::filesystem::path settings = std::filesystem::path(folder.path()) / "telvora.properties";
    std::ofstream(settings) << "Browser.maxShapeInstances = 100000000\n";
    player->loadConfiguration(settings.wstring().c_str());

    const int64_t limit = 64 * kMegabyte;
    GvScene* scene = read(fixture("proto-levels-7.wrl"), limit);
    showAndDraw(scene);
    EXPECT_EQ(log.count(testsupport::Level::Error, L"not expanded: the world exceeds the memory limit of 64 MB"), 1u)
        << log.all();
    EXPECT_GT(player->worldLoader().instancesExpanded(), 1000);
    EXPECT_LE(scene->memoryBudget()->charged(), limit);
    // Beside the copies, the new world's frame takes a few megabytes of traversal state at most.
    EXPECT_LT(heapBytesInUse() - own, limit + 4 * kMegabyte);
}

// Three levels of the same world expand whole under the default limit.
TEST_F(GPlayerProtoBudget, ThreeLevelsExpandWhole)
{
    std::ifstream in(fixture("proto-levels-7.wrl"));
    std::ostringstream three;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PROTO L4", 0) == 0)
            break;
        three << line << '\n';
    }
    three << "Viewpoint { position .5 .5 3 }\nL3 { }\n";
    const testsupport::TempFolder folder("proto-levels");
    const std::filesystem::path path = std::filesystem::path(folder.path()) / "proto-levels-3.wrl";
    std::ofstream(path) << three.str();
    GvScene* scene = read(path, kGvDefaultMemoryLimit);
    showAndDraw(scene);
    EXPECT_FALSE(log.saw(L"not expanded")) << log.all();
    EXPECT_EQ(player->worldLoader().instancesExpanded(), 1 + 10 + 100);
}

}  // namespace
