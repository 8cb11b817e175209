#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "core/EngineClasses.h"
#include "core/GDeviceDescription.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "nodes/grouping/GvInlineRegistry.h"
#include "core/GPlayerOptions.h"
#include "core/GWorldClock.h"
#include "core/GWorldLoader.h"
#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GUrl.h"
#include "support/FolderTestSupport.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvScene.h"

namespace {

// A world-info node of the test's own: the scene information takes the first one, the browser reads the
// "options:" lines of its "info".
class TestWorldInfo : public GvNode, public GvSceneInfoNode {
    RT_DECLARE_TYPE(TestWorldInfo);
    GV_DECLARE_FIELD_TABLE();

    TestWorldInfo()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"info", info, GvFieldEntry::kField);
    }
    Kind sceneInfoKind() const override { return Kind::kWorldInfo; }

    GvMFString info;
};

RT_DEFINE_TYPE(TestWorldInfo, GvNode)
GV_DEFINE_FIELD_TABLE(TestWorldInfo)

// Records which world the browser holds each time a field fires.
struct WorldAtFiring {
    GPlayer* player = nullptr;
    std::vector<GvScene*> seen;

    static void record(void* self, GvField*, double)
    {
        auto* me = static_cast<WorldAtFiring*>(self);
        me->seen.push_back(me->player->getScene());
    }
    void watch(GvField& field)
    {
        auto* connection = new GvCCallbackConnection;
        connection->userData = this;
        connection->callback = &record;
        field.addConnection(connection);
    }
};

GvScene* newWorld()
{
    return new GvScene;
}

}  // namespace

TEST(GPlayerWorldTest, UnloadFiresWhileTheOldWorldIsThereAndLoadOnceTheNewOneIs)
{
    // The watchers outlive the browser: its shutdown unloads the world once more.
    WorldAtFiring unloads;
    WorldAtFiring loads;
    const GPlayerHandle player = GPlayer::create();
    GvScene* first = newWorld();
    ASSERT_EQ(player->replaceWorld(first, nullptr, true, true), 0);

    unloads.player = player.get();
    loads.player = player.get();
    unloads.watch(player->onUnload);
    loads.watch(player->onLoad);
    // Paused, the world time is the time set; the new world starts its clock at 0.
    player->worldClock().pauseClock();
    player->setTime(12.5);

    GvScene* second = newWorld();
    second->worldUrl.setValue(L"http://example.test/second.wrl");
    ASSERT_EQ(player->replaceWorld(second, nullptr, true, true), 0);
    ASSERT_EQ(unloads.seen.size(), 1u);
    EXPECT_EQ(unloads.seen[0], first);
    ASSERT_EQ(loads.seen.size(), 1u);
    EXPECT_EQ(loads.seen[0], second);
    EXPECT_DOUBLE_EQ(player->onUnload.getValue(), 12.5);
    EXPECT_DOUBLE_EQ(player->onLoad.getValue(), 0.0);
    EXPECT_EQ(player->worldUrl.getValue(), GString(L"http://example.test/second.wrl"));
    EXPECT_TRUE(player->worldLoader().isFreshWorld());

    // No world: the old one is unloaded and nothing loads.
    EXPECT_EQ(player->replaceWorld(nullptr, nullptr, false, false), -1);
    EXPECT_EQ(player->getScene(), nullptr);
    EXPECT_EQ(unloads.seen.size(), 2u);
    EXPECT_EQ(loads.seen.size(), 1u);
}

TEST(GPlayerWorldTest, SceneWithoutUrlTakesTheFilesAndOneWithAUrlKeepsIt)
{
    const GPlayerHandle player = GPlayer::create();
    GFileHolder file(new GFile);
    file->url = L"http://example.test/from-file.wrl";
    for (const wchar_t* own : {L"", L"http://example.test/own.wrl"}) {
        GvScene* world = newWorld();
        world->worldUrl.setValue(own);
        player->replaceWorld(world, file.get(), false, false);
        EXPECT_EQ(player->getWorldUrl(), GString(own[0] != 0 ? own : L"http://example.test/from-file.wrl"));
    }
}

TEST(GPlayerWorldTest, WorldOptionsCannotReachHostSettingsAndSizesAreBounded)
{
    struct Case {
        const wchar_t* option;
        bool allowed;
    };
    for (const Case& c : {Case{L"base", false}, Case{L"verbose", false}, Case{L"fullScreen", false},
                          Case{L"FULLSCREENWINDOWED", false}, Case{L"viewport", false},
                          Case{L"renderMethod", false}, Case{L"rendermethodStereo", false},
                          Case{L"device.adapter", false}, Case{L"primitiveTessellation", true},
                          Case{L"maxverts", true}, Case{L"stereoSeparation", true}, Case{L"relativeTime", true},
                          Case{L"wwwProgress", true}}) {
        EXPECT_EQ(GWorldLoader::isWorldOptionAllowed(c.option), c.allowed) << c.option;
    }

    const GPlayerHandle player = GPlayer::create();
    GvScene* world = newWorld();
    auto* info = new TestWorldInfo;
    info->info.setCount(2);
    info->info.storage()[0] = GString(L"a title line");
    info->info.storage()[1] = GString(L"options:fullScreen=TRUE,primitiveTessellation=100000,stereoSeparation=0.07");
    world->children.append(info);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    EXPECT_FALSE(player->options().fullScreen);
    EXPECT_EQ(player->options().primitiveTessellation, 128);
    EXPECT_FLOAT_EQ(player->options().stereoSeparation, 0.07f);

    EXPECT_EQ(player->worldLoader().applyWorldOptions(L"primitiveTessellation=-5, maxverts=2"), 2);
    EXPECT_EQ(player->options().primitiveTessellation, 3);
    // Values no number can stand for are refused; huge ones are bounded.
    EXPECT_EQ(player->worldLoader().applyWorldOptions(L"primitiveTessellation=nan,stereoSeparation=inf,maxverts=x"), 0);
    EXPECT_EQ(player->options().primitiveTessellation, 3);
    EXPECT_FLOAT_EQ(player->options().stereoSeparation, 0.07f);
    EXPECT_EQ(player->worldLoader().applyWorldOptions(L"primitiveTessellation=1e300"), 1);
    EXPECT_EQ(player->options().primitiveTessellation, 128);
    // A script's or a page's setOption is bounded the same way.
    EXPECT_TRUE(player->setOption(L"primitiveTessellation", L"5000000"));
    EXPECT_EQ(player->options().primitiveTessellation, 128);
    EXPECT_TRUE(player->setOption(L"primitiveTessellation", L"-1e300"));
    EXPECT_EQ(player->options().primitiveTessellation, 3);
    EXPECT_FALSE(player->setOption(L"primitiveTessellation", L"nan"));
    EXPECT_EQ(player->options().primitiveTessellation, 3);
}

// "renderMode" goes through the render state's mode names; "clear" takes the four true words. Both names
// are exact: other spellings are no option and change nothing.
TEST(GPlayerWorldTest, RenderModeAndClearOptions)
{
    const GPlayerHandle player = GPlayer::create();
    EXPECT_TRUE(player->setOption(L"renderMode", L"Wireframe"));
    EXPECT_EQ(player->options().renderMode, 6);
    ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);

    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        bool taken;
        int32_t mode;
        bool clear;
    };
    for (const Case& c : {Case{L"renderMode", L"Wireframe", true, 2, true},
                          Case{L"renderMode", L"HiddenLine", true, 9, true},
                          Case{L"RenderMode", L"Solid", false, 9, true},
                          Case{L"renderMode", L"nothing", true, -1, true},
                          Case{L"renderMode", L"gouraud", true, 6, true},
                          Case{L"clear", L"FALSE", true, 6, false},
                          Case{L"clear", L"ON", true, 6, true},
                          Case{L"clear", L"TRUE ", true, 6, false},
                          Case{L"clear", L"true", true, 6, true},
                          Case{L"Clear", L"off", false, 6, true}}) {
        player->clearRedraw();
        EXPECT_EQ(player->setOption(c.name, c.value), c.taken) << c.name << L"=" << c.value;
        EXPECT_EQ(player->options().renderMode, c.mode) << c.name << L"=" << c.value;
        EXPECT_EQ(player->options().clearFrame, c.clear) << c.name << L"=" << c.value;
    }
    for (const auto& [value, on] : {std::pair{L"0", false}, std::pair{L"2", true}, std::pair{L"-1", false}}) {
        EXPECT_TRUE(player->setOption(L"Performance.useBackground", value));
        EXPECT_EQ(player->options().useBackground, on) << value;
    }
    player->shutdown();
}

TEST(GPlayerWorldTest, LoadFileKeepsToTheAllowedFolders)
{
    testsupport::TempFolder folder("gplayer-outside");
    const std::filesystem::path path = std::filesystem::path(folder.path()) / "world.wrl";
    std::ofstream(path) << "#VRML V2.0 utf8\nGroup { }\n";
    const GPlayerHandle player = GPlayer::create();
    GvScene* kept = newWorld();
    player->replaceWorld(kept, nullptr, false, false);
    GFileHolder file(new GFile);
    file->localPath = path.wstring().c_str();
    file->type = 10;
    EXPECT_LT(player->worldLoader().loadFile(file.get()), 0);
    EXPECT_EQ(player->getScene(), kept);
}

// Background loading of the main world through the resource manager.
class GPlayerLoadScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories(engineClassTables());
        addAllowedLocalRoot(std::filesystem::path(folder_.path()).wstring().c_str());
        player->setReporter(&log);
        player->startLoader();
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
    // Frames until the main request settles; the bound only ends a hung run.
    bool runFramesUntilSettled()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            player->lock();
            player->worldLoader().completeLoads();
            const int32_t state = player->worldLoader().getMainRequestState();
            player->unlock();
            if (state != 0 && state != GWorldLoader::kMainRequestPending)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    testsupport::TempFolder folder_{"gplayer-load"};
    testsupport::RecordingReporter log;
    GPlayerHandle player = GPlayer::create();
};

TEST_F(GPlayerLoadScene, ArrivedWorldReplacesTheOldOne)
{
    GvScene* old = newWorld();
    player->replaceWorld(old, nullptr, false, false);
    player->loadScene(write("world.wrl", "#VRML V2.0 utf8\nGroup { } Group { }\n").c_str());
    EXPECT_EQ(player->getScene(), old);
    ASSERT_TRUE(runFramesUntilSettled()) << log.all();
    EXPECT_EQ(player->worldLoader().getMainRequestState(), 11);
    ASSERT_NE(player->getScene(), nullptr);
    EXPECT_NE(player->getScene(), old);
    EXPECT_EQ(player->getScene()->children.getCount(), 2);
    EXPECT_EQ(log.statuses().back(), L"Loaded");
}

TEST_F(GPlayerLoadScene, FailedLoadReportsItAndKeepsTheOldWorld)
{
    GvScene* old = newWorld();
    player->replaceWorld(old, nullptr, false, false);
    const double loadedAt = player->onLoad.getValue();
    player->setTime(40.0);
    player->loadScene((std::filesystem::path(folder_.path()) / "missing.wrl").wstring().c_str());
    ASSERT_TRUE(runFramesUntilSettled()) << log.all();
    EXPECT_EQ(player->worldLoader().getMainRequestState(), 2);
    EXPECT_EQ(player->getScene(), old);
    EXPECT_DOUBLE_EQ(player->onLoad.getValue(), loadedAt);
    bool reported = false;
    for (const std::wstring& status : log.statuses())
        reported = reported || status == L"Load failed";
    EXPECT_TRUE(reported) << log.all();
}

// A world of many Inlines goes without a walk of the scene for each one it unloads, which made closing it
// quadratic in its Inlines.
TEST_F(GPlayerLoadScene, UnloadingManyInlinesWalksTheSceneOnce)
{
    write("empty.wrl", "#VRML V2.0 utf8\nGroup { }\n");
    std::string world = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 40; ++i)
        world += "Inline { url \"empty.wrl\" }\n";
    player->worldLoader().setImmediateInlines(40);
    player->loadScene(write("many.wrl", world).c_str());
    ASSERT_TRUE(runFramesUntilSettled()) << log.all();
    ASSERT_EQ(player->worldLoader().getMainRequestState(), 11) << log.all();
    player->lock();
    player->worldLoader().loadInlinesOf({player->getScene(), nullptr}, true, false);
    player->unlock();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (player->getInlineRegistry()->loadedCount() < 40 && std::chrono::steady_clock::now() < deadline) {
        player->lock();
        player->worldLoader().completeLoads();
        player->unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(player->getInlineRegistry()->loadedCount(), 40) << log.all();

    const int32_t before = player->worldLoader().sceneInfoUpdates();
    player->replaceWorld(newWorld(), nullptr, false, false);
    EXPECT_LE(player->worldLoader().sceneInfoUpdates() - before, 2);
}

// A late syntax error leaves the nodes read before it as the new world, after the error with its line; a file
// whose error comes before any node is a failed load that keeps the old world. A fresh browser each, since
// the main request's state stays from one load to the next.
struct LateErrorCase {
    const char* name;  // of the file and the case
    const char* body;
    int32_t state;
    int32_t children;  // of the new world; -1: the old world stays
    const wchar_t* where;
};

class GPlayerLoadLateError : public GPlayerLoadScene, public ::testing::WithParamInterface<LateErrorCase> {};

TEST_P(GPlayerLoadLateError, WhatIsReadBeforeTheErrorIsTheWorld)
{
    const LateErrorCase& c = GetParam();
    GvScene* old = newWorld();
    player->replaceWorld(old, nullptr, false, false);
    const std::wstring path = write(std::string(c.name) + ".wrl", std::string("#VRML V2.0 utf8\n") + c.body);
    player->loadScene(path.c_str());
    ASSERT_TRUE(runFramesUntilSettled()) << log.all();
    EXPECT_EQ(player->worldLoader().getMainRequestState(), c.state);
    if (c.children < 0) {
        EXPECT_EQ(player->getScene(), old);
    } else {
        ASSERT_NE(player->getScene(), old);
        EXPECT_EQ(player->getScene()->children.getCount(), c.children);
    }
    EXPECT_TRUE(log.saw(testsupport::Level::Error, c.where + path)) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Files, GPlayerLoadLateError,
                         ::testing::Values(LateErrorCase{"late", "Group { }\nGroup { }\n12\nGroup { }\n", 11, 2,
                                                         L"line   4 in "},
                                           LateErrorCase{"first", "12\nGroup { }\n", 2, -1, L"line   2 in "}),
                         [](const ::testing::TestParamInfo<LateErrorCase>& info) { return info.param.name; });

// A world that runs out of memory while it becomes the world fails its load with a line of its own, and
// what it made so far goes: the session has no half-made world to draw.
TEST_F(GPlayerLoadScene, AWorldOutOfMemoryWhileAdoptedFailsItsLoad)
{
    // Any allocation may fail; here the warning of a refused world option is where it does.
    log.onRecord = [](const testsupport::Record& record) {
        if (record.text.find(L"may not set the option") != std::wstring::npos)
            throw std::bad_alloc();
    };
    player->loadScene(write("world.wrl", "#VRML V2.0 utf8\nWorldInfo { info \"options: device.kind=1\" }\n"
                                         "Group { }\n")
                          .c_str());
    ASSERT_TRUE(runFramesUntilSettled()) << log.all();
    log.onRecord = nullptr;
    EXPECT_EQ(player->worldLoader().getMainRequestState(), 2);
    EXPECT_EQ(player->getScene(), nullptr);
    EXPECT_EQ(log.count(testsupport::Level::Error, L"world.wrl: not loaded, out of memory"), 1u) << log.all();
}

// The ".url" side file of a world in the download cache.
class GPlayerSideFile : public foldertest::CacheFolderTest {
protected:
    GPlayerSideFile() : CacheFolderTest("gplayer-side") {}

    // Writes the side file where the browser looks for the world's, and loads the world.
    float separationAfterLoading(const std::wstring& sideFolder, const wchar_t* url)
    {
        GString cacheName;
        EXPECT_TRUE(cacheNameForUrl(url, cacheName));
        std::filesystem::path side = std::filesystem::path(sideFolder) / (std::wstring(cacheName.text()) + L".url");
        std::filesystem::create_directories(side.parent_path());
        std::ofstream(side) << "[General]\neyeSeparation=0.5\n[Stereo]\neyeSeparation = 0.07\n";
        const GPlayerHandle player = GPlayer::create();
        GvScene* world = newWorld();
        world->worldUrl.setValue(url);
        player->replaceWorld(world, nullptr, true, true);
        return player->options().stereoSeparation;
    }
};

TEST_F(GPlayerSideFile, StereoSectionOfTheCachedSideFileSetsTheSeparation)
{
    EXPECT_FLOAT_EQ(separationAfterLoading(cacheRoot(), L"http://example.test/stereo.wrl"), 0.07f);
}

TEST_F(GPlayerSideFile, WithoutACacheFolderNoSideFileIsRead)
{
    // A local world with a side file right beside it: the world's own path is never used for it.
    const std::wstring root = cacheRoot();
    const std::wstring world = std::wstring(wide("local.wrl"));
    std::ofstream(std::filesystem::path(world + L".url")) << "[Stereo]\neyeSeparation=0.07\n";
    addAllowedLocalRoot(wide("").c_str());
    ASSERT_FALSE(FileCache::setCacheFolder(L""));
    ASSERT_TRUE(cacheRootFolder().isEmpty());
    const GPlayerHandle player = GPlayer::create();
    GvScene* scene = newWorld();
    scene->worldUrl.setValue(world.c_str());
    player->replaceWorld(scene, nullptr, true, true);
    EXPECT_FLOAT_EQ(player->options().stereoSeparation, 0.06f);
    ASSERT_TRUE(FileCache::setCacheFolder(root.c_str()));
}

namespace {

// A node the scene information sorts by kind.
class SortedNode : public GvNode, public GvSceneInfoNode {
    RT_DECLARE_TYPE(SortedNode);

    SortedNode() = default;
    SortedNode(Kind k, bool changesWithTime) : kind(k), timeDependent(changesWithTime) {}
    Kind sceneInfoKind() const override { return kind; }
    bool isTimeDependent() const override { return timeDependent; }

    Kind kind = Kind::kOther;
    bool timeDependent = false;
};

RT_DEFINE_TYPE(SortedNode, GvNode)

}  // namespace

TEST(GPlayerWorldTest, NodesJoiningALoadedWorldEnterItsSceneInformation)
{
    const GPlayerHandle player = GPlayer::create();
    GvNodeHandle early(new SortedNode(GvSceneInfoNode::Kind::kOther, true));
    // Before a world's scene information exists its traversal will find the node: nothing to do.
    player->registerNode(early.get());
    EXPECT_FALSE(early->hasFlag(GvNode::kRegistered));

    GvScene* world = newWorld();
    world->children.append(early.get());
    player->replaceWorld(world, nullptr, true, true);
    GvSceneInfo* info = player->getSceneInfo(false);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->timeDependentNodes.getCount(), 1);

    GvNodeHandle sensor(new SortedNode(GvSceneInfoNode::Kind::kTimeSensor, false));
    GvNodeHandle animated(new SortedNode(GvSceneInfoNode::Kind::kOther, true));
    for (int32_t twice = 0; twice < 2; ++twice) {
        player->registerNode(sensor.get());
        player->registerNode(animated.get());
    }
    EXPECT_EQ(info->timeSensors.getCount(), 1);
    EXPECT_EQ(info->timeDependentNodes.getCount(), 2);
    EXPECT_EQ(info->timeDependentNodes.indexOf(animated.get()), 1);
    EXPECT_TRUE(sensor->hasFlag(GvNode::kRegistered));
    EXPECT_TRUE(animated->hasFlag(GvNode::kRegistered));
    EXPECT_EQ(animated->getBrowser(), static_cast<GvBrowserServices*>(player.get()));
}

namespace {

// Records the load levels of the pass that visits it.
class LevelProbe : public GvNode {
    RT_DECLARE_TYPE(LevelProbe);

    int32_t doEvents(GTraversal& traversal) override
    {
        for (int32_t i = 0; i < kLoadFamilyCount; ++i)
            levels[i] = traversal.loadLevel[i];
        searchAll = traversal.searchAll;
        ++visits;
        return 0;
    }

    int32_t levels[kLoadFamilyCount] = {};
    bool searchAll = false;
    int32_t visits = 0;
};

RT_DEFINE_TYPE(LevelProbe, GvNode)

}  // namespace

TEST(GPlayerWorldTest, LoadsBelowANodeFollowTheInlineAndMediaSwitches)
{
    struct Case {
        bool inlines;
        bool media;
        bool texturing;
        int32_t inlineLevel;
        int32_t imageLevel;
    };
    const GPlayerHandle player = GPlayer::create();
    player->worldLoader().setImmediateInlines(1);
    for (const Case& c : {Case{true, true, true, 3, 3}, Case{false, true, true, 0, 3}, Case{true, false, true, 3, 0},
                          Case{true, true, false, 3, 0}}) {
        player->options().texturing = c.texturing;
        GvNodeHandle probe(new LevelProbe);
        auto& seen = static_cast<LevelProbe&>(*probe);
        player->worldLoader().loadInlinesOf({probe.get(), nullptr}, c.inlines, c.media);
        ASSERT_EQ(seen.visits, 1);
        EXPECT_EQ(seen.levels[kLoadInlines], c.inlineLevel);
        EXPECT_EQ(seen.levels[kLoadImageTextures], c.imageLevel);
        EXPECT_EQ(seen.levels[kLoadMovieTextures], c.imageLevel);
        EXPECT_EQ(seen.levels[kLoadShells], 3);
        EXPECT_EQ(seen.levels[kLoadPrototypes], 3);
        EXPECT_TRUE(seen.searchAll);
    }
}
