/*
 * Checks how the LOD nodes choose, hold and fade between levels as the viewer's distance changes.
 * Three tests load a small world into a player, move the viewpoint, run frames and then read the
 * level back from the named nodes. The other two set up a traversal by hand: one calls the level
 * choice directly, the other renders a GvLOD2 under a clock it controls, so that distance and time
 * are exact. A frame or render must come between moving the viewer and reading a level, since the
 * level follows from the walk.
 */
#include "nodes/grouping/GvLOD.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/GWorldServices.h"
#include "io/GFile.h"
#include "nodes/grouping/GvInline.h"
#include "nodes/grouping/GvLOD2.h"
#include "nodes/grouping/GvLODX3D.h"
#include "support/RecordingBrowserServices.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderState.h"

namespace {

// Records the render state's global alpha at each render visit.
class AlphaProbe : public GvNode {
    RT_DECLARE_TYPE(AlphaProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        // The cast gives null for a traversal that is not a render traversal, so both it and the
        // state are tested before use.
        auto* renderer = rtCast<GRenderTraversal>(&traversal);
        GRenderState* state = renderer != nullptr ? renderer->queryRenderState() : nullptr;
        // -1 lies outside the range of an alpha, so a visit without a render state still adds an
        // entry but cannot pass for a real value.
        alphas.push_back(state != nullptr ? state->globalAlpha() : -1.0f);
        return 1;
    }

    std::vector<float> alphas;
};

RT_DEFINE_TYPE(AlphaProbe, GvNode)

const char* const kGreen =
    "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 1 0 } } geometry Box { } }";
const char* const kRed =
    "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } } geometry Box { } }";

class LODWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        // The temporary folder has to be an allowed root before a test loads anything, because the
        // worlds and their Inline files are addressed inside it. TearDown resets the list so that
        // the next test starts without this folder.
        addAllowedLocalRoot(std::filesystem::path(folder_.path()).wstring().c_str());
        player->setReporter(&reporter);
        ASSERT_TRUE(attachDevice(32, 32));
    }
    void TearDown() override
    {
        WorldPlayer::TearDown();
        resetAllowedLocalRoots();
    }
    std::string path(const std::string& name) const { return (std::filesystem::path(folder_.path()) / name).string(); }
    ::testing::AssertionResult loadHere(const std::string& body)
    {
        // The body is passed as text; world.wrl is just the address it is loaded under. That
        // address makes a relative url such as "missing.wrl" resolve inside the temporary folder.
        return load(body, std::filesystem::path(path("world.wrl")).wstring().c_str());
    }
    // Frames with the viewer at (0, 0, z).
    void viewFrom(float z, int32_t count = 1)
    {
        player->worldServices().setViewpointPose({0.0f, 0.0f, z}, Rotation{}, 0);
        // A failed ASSERT leaves this helper only, not the calling test, so the caller's later
        // checks still run.
        ASSERT_TRUE(frames(count));
    }

    testsupport::TempFolder folder_{"gv-lod"};
};

}  // namespace

// range [10] over two levels: level 0 up to distance 10 inclusive, level 1 beyond.
TEST_F(LODWorld, ARangeSplitsTheLevelsAtItsDistanceInclusive)
{
    ASSERT_TRUE(loadHere("Viewpoint { position 0 0 5 }\nDEF L LOD { range [ 10 ] level [ " + std::string(kRed) + " " +
                         kGreen + " ] }\n"));
    auto* lod = named<GvLOD>(L"L");
    ASSERT_NE(lod, nullptr);
    // 10.0 and 10.5 sit on either side of the limit: a strict comparison in the level choice would
    // turn the 10.0 case into level 1.
    for (const auto& [z, level] : {std::pair{5.0f, 0}, std::pair{10.0f, 0}, std::pair{10.5f, 1}, std::pair{40.0f, 1}}) {
        SCOPED_TRACE(z);
        viewFrom(z);
        EXPECT_EQ(lod->currentLevel(), level);
    }
}

// Without ranges the levels spread over the camera's reference distance; a reference of 0 gives level 0.
TEST(LODChoice, LevelsWithoutRangesSpreadOverTheReferenceDistance)
{
    GvMFFloat noRanges;
    GCamera camera;
    Point3<float> viewer{};
    GGeometryTraversal traversal;
    traversal.initStacks();
    // The traversal keeps pointers to the local camera and viewer, so the loop below changes both
    // in place without setting them again. They must outlive the traversal's use.
    traversal.viewCamera = &camera;
    traversal.viewerPositionOverride = &viewer;
    struct Case {
        double reference;
        float distance;
        int32_t level;
    };
    // With three levels and a reference of 30, a level spans 30 / (3 - 1) = 15 units. So 14 gives
    // level 0, 15 and 29 give level 1, and 30 gives level 2. At 500 the result stays at the last
    // level instead of running past it.
    for (const Case& c : {Case{30.0, 0.0f, 0}, Case{30.0, 14.0f, 0}, Case{30.0, 15.0f, 1}, Case{30.0, 29.0f, 1},
                          Case{30.0, 30.0f, 2}, Case{30.0, 500.0f, 2}, Case{0.0, 500.0f, 0}}) {
        SCOPED_TRACE(c.distance);
        camera.referenceDistance = c.reference;
        viewer = {0.0f, 0.0f, c.distance};
        EXPECT_EQ(gvLodChooseLevel(traversal, noRanges, {0.0f, 0.0f, 0.0f}, 3, true), c.level);
    }
}

// An Inline level that is not ready: the VRML97 LOD keeps the level it drew last, the X3D LOD draws the next
// coarser ready level and reports it as level.
TEST_F(LODWorld, ALoadingInlineLevelKeepsOrPassesOnTheShownLevel)
{
    // No test code writes missing.wrl, so level 0 cannot become ready however many frames run. The
    // green shape is ready at once.
    const std::string levels = "[ Inline { url \"missing.wrl\" } " + std::string(kGreen) + " ]";
    ASSERT_TRUE(loadHere("Viewpoint { position 0 0 20 }\nDEF L LOD { range [ 10 ] level " + levels +
                         " }\nDEF X LODX3D { range [ 10 ] children " + levels + " }\n"));
    auto* lod = named<GvLOD>(L"L");
    auto* x3d = named<GvLODX3D>(L"X");
    ASSERT_NE(lod, nullptr);
    ASSERT_NE(x3d, nullptr);
    // Starting beyond the range gives the VRML97 LOD a drawn level to hold on to when the viewer
    // comes closer.
    viewFrom(20.0f);
    EXPECT_EQ(lod->lastDrawnLevel(), 1);
    viewFrom(5.0f, 2);
    // The two nodes report differently here: currentLevel of the VRML97 LOD is the level chosen by
    // distance, even though level 1 is still drawn, while the X3D node's currentLevel is the level
    // it fell back to.
    EXPECT_EQ(lod->currentLevel(), 0);
    EXPECT_EQ(lod->lastDrawnLevel(), 1);
    EXPECT_EQ(x3d->currentLevel(), 1);
    EXPECT_EQ(out(L"X", L"level"), L"1");
}

// dynamicLoad: the X3D LOD unloads a loaded Inline level it leaves.
TEST_F(LODWorld, DynamicLoadUnloadsTheInlineLevelLeftBehind)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the world that refers to it is loaded.
    std::ofstream(path("box.wrl")) << "#VRML V2.0 utf8\n" << kRed << "\n";
    ASSERT_TRUE(loadHere("Viewpoint { position 0 0 5 }\nDEF X LODX3D { dynamicLoad TRUE range [ 10 ] children [ "
                         "DEF I Inline { url \"" + path("box.wrl") + "\" } " +
                         std::string(kGreen) + " ] }\n"));
    auto* node = named<GvInline>(L"I");
    ASSERT_NE(node, nullptr);
    viewFrom(5.0f, 2);
    // The Inline must really have been read first, otherwise the checks for an unloaded state
    // below would pass without any unloading. The reporter's messages are printed if it was not.
    ASSERT_EQ(node->fileState(), GvInline::kStateRead) << reporter.all();
    viewFrom(20.0f);
    EXPECT_EQ(named<GvLODX3D>(L"X")->currentLevel(), 1);
    EXPECT_EQ(node->fileState(), 0);
    EXPECT_EQ(node->children.getCount(), 0);
}

// LOD2 with transition 1: the new level fades in over the first half second while the old one stays, then
// the old one fades out; the render state's alpha, blending and depth writes are as before.
TEST_F(LODWorld, LOD2CrossFadesTheOldAndNewLevels)
{
    // The handles hold the nodes for the whole test, so the plain references taken from them below
    // remain usable.
    const GvNodeHandle held(new GvLOD2);
    auto& lod = static_cast<GvLOD2&>(*held);
    const GvNodeHandle fine(new AlphaProbe);
    const GvNodeHandle coarse(new AlphaProbe);
    lod.level.append(fine.get());
    lod.level.append(coarse.get());
    const float band = 10.0f;
    lod.range.setValues(1, &band);
    lod.transition.setValue(1.0f);

    RecordingBrowserServices browser;
    GRenderState* state = player->getRenderState();
    GCamera camera;
    Point3<float> viewer{0.0f, 0.0f, 5.0f};
    GGvglRenderTraversal traversal(state);
    traversal.browser = &browser;
    traversal.viewCamera = &camera;
    traversal.viewerPositionOverride = &viewer;
    traversal.initStacks();
    // These values are taken before the first render, to be compared after each fading frame.
    const bool blending = state->blending;
    const bool depthWrite = state->depthWrite;
    const float alpha = state->globalAlpha();

    browser.time = 1.0;
    // At distance 5 this draw settles on level 0. Without it there would be no old level to fade
    // from.
    lod.doRender(traversal);
    viewer.z = 20.0f;
    browser.time = 10.0;
    // Distance 20 is past the range of 10, so this draw switches to level 1 and starts the fade at
    // time 10.0, from which the times below are counted.
    lod.doRender(traversal);
    EXPECT_TRUE(lod.isTransitioning());
    auto& newLevel = static_cast<AlphaProbe&>(*coarse).alphas;
    auto& oldLevel = static_cast<AlphaProbe&>(*fine).alphas;
    // Visits from the two draws above are dropped, so that the size checks in the loop count one
    // frame at a time.
    newLevel.clear();
    oldLevel.clear();
    struct Step {
        double time;
        float newAlpha;
        float oldAlpha;
    };
    // Each half of the one-second transition lasts 0.5. At 10.25 the new level has had 0.25 / 0.5
    // = 0.5 of its fade in and the old one is still at 1. At 10.75 the new level is full and the
    // old one has (11 - 10.75) / 0.5 = 0.5 left.
    for (const Step& step : {Step{10.25, 0.5f, 1.0f}, Step{10.75, 1.0f, 0.5f}}) {
        SCOPED_TRACE(step.time);
        browser.time = step.time;
        lod.doRender(traversal);
        ASSERT_EQ(newLevel.size(), 1u);
        ASSERT_EQ(oldLevel.size(), 1u);
        EXPECT_FLOAT_EQ(newLevel[0], step.newAlpha);
        EXPECT_FLOAT_EQ(oldLevel[0], step.oldAlpha);
        newLevel.clear();
        oldLevel.clear();
        EXPECT_EQ(state->blending, blending);
        EXPECT_EQ(state->depthWrite, depthWrite);
        EXPECT_FLOAT_EQ(state->globalAlpha(), alpha);
    }
    // 1.5 seconds after the start the transition of 1 second is over. The old level's list was
    // last cleared in the loop, so its emptiness below covers both this draw and the one at 11.6.
    browser.time = 11.5;
    lod.doRender(traversal);
    EXPECT_FALSE(lod.isTransitioning());
    browser.time = 11.6;
    lod.doRender(traversal);
    EXPECT_TRUE(oldLevel.empty());
    EXPECT_EQ(lod.tick(11.6), 1);
}
