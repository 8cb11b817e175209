// Preload frames, the periodic purges and the full-load pass of the browser's frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerOptions.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglTexture.h"
#include "io/GFile.h"
#include "io/GResourceManager.h"
#include "media/image/GImageBuffer.h"
#include "support/WorldPlayer.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GTextureHandle.h"
#include "vrml/GvScene.h"

namespace {

// Keeps what the render walk and the load pass carried when they reached it.
class LoadProbe : public GvNode {
    RT_DECLARE_TYPE(LoadProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        rendered = true;
        viewCulling = static_cast<GGeometryTraversal&>(traversal).viewCulling;
        std::copy(std::begin(traversal.loadLevel), std::end(traversal.loadLevel), renderLevels);
        return 0;
    }
    int32_t doEvents(GTraversal& traversal) override
    {
        ++loadPasses;
        searchAll = traversal.searchAll;
        std::copy(std::begin(traversal.loadLevel), std::end(traversal.loadLevel), passLevels);
        return 0;
    }

    bool rendered = false;
    bool viewCulling = false;
    int32_t renderLevels[kLoadFamilyCount] = {};
    int32_t loadPasses = 0;
    bool searchAll = false;
    int32_t passLevels[kLoadFamilyCount] = {};
};

RT_DEFINE_TYPE(LoadProbe, GvNode)

bool sameMatrix(const Matrix& a, const Matrix& b)
{
    return std::equal(&a.m[0][0], &a.m[0][0] + 16, &b.m[0][0]);
}

class GPlayerFrameUpkeep : public testsupport::WorldPlayer {
protected:
    static constexpr int32_t kWidth = 32;
    static constexpr int32_t kHeight = 24;

    void SetUp() override
    {
        ASSERT_TRUE(attachDevice(kWidth, kHeight));
        ASSERT_TRUE(load("Viewpoint { position 0 0 6 }\nShape { geometry Box { } }\n"));
        // First: the Box's own visibility test may switch culling off for what follows it.
        probe = new LoadProbe;
        player->getScene()->children.prepend(probe);
    }

    GPlayerOptions& options() { return player->options(); }
    const int32_t* limits() { return player->frameRenderer().getLoadLimits(); }

    LoadProbe* probe = nullptr;
};

// A preload frame renews the camera outputs with nothing to move from, lets loads run, fills every
// statistics slot and does not pick; without preload an unchanged view keeps them.
TEST_F(GPlayerFrameUpkeep, PreloadFramesRenewTheCameraOutputsAndDoNotPick)
{
    ASSERT_TRUE(frames(2));
    // The view is still: the outputs stay, and the box in the centre is picked.
    player->lastFrameElapsed.setValue(5.0f);
    player->lastViewMatrix.setValue(Matrix());
    ASSERT_TRUE(frames());
    EXPECT_EQ(player->lastFrameElapsed.getValue(), 5.0f);
    EXPECT_NE(player->pickAtPoint(0.0f, 0.0f, 0), 0u);
    EXPECT_EQ(limits()[0], 10);
    EXPECT_EQ(limits()[2], 10);

    options().preload = true;
    options().preloadLevel = 1;
    ASSERT_TRUE(frames());
    EXPECT_EQ(player->lastFrameElapsed.getValue(), 0.0f);
    EXPECT_TRUE(sameMatrix(player->lastViewMatrix.getValue(), player->viewMatrix.getValue()));
    EXPECT_TRUE(sameMatrix(player->lastProjectionMatrix.getValue(), player->projectionMatrix.getValue()));
    EXPECT_TRUE(sameMatrix(player->lastViewProjectionMatrix.getValue(), player->viewProjectionMatrix.getValue()));
    EXPECT_FALSE(sameMatrix(player->viewMatrix.getValue(), Matrix()));
    EXPECT_EQ(std::vector<int32_t>(limits(), limits() + 4), (std::vector<int32_t>{100, 200, 500, 100}));
    const GFrameRenderer::FrameStats& stats = player->frameRenderer().getFrameStats();
    if (stats.lastRenderMs > 0.0) {
        for (int32_t slot = 0; slot < 8; ++slot) {
            EXPECT_EQ(stats.renderMsRing[slot], stats.lastRenderMs) << slot;
            EXPECT_EQ(stats.drawCallRing[slot], stats.drawCallRing[0]) << slot;
        }
    }
    EXPECT_EQ(player->pickAtPoint(0.0f, 0.0f, 0), 0u);

    // Back to plain frames: the loads are throttled again and the elapsed time counts from the last change.
    options().preload = false;
    player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 7.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                 GCamera::kFitModeFit, 0.8);
    ASSERT_TRUE(frames());
    EXPECT_GT(player->lastFrameElapsed.getValue(), 0.0f);
    EXPECT_FALSE(sameMatrix(player->lastViewMatrix.getValue(), player->viewMatrix.getValue()));
    EXPECT_EQ(limits()[0], 10);
}

// The preload level decides which families load in full, which not at all, and whether the view culls.
TEST_F(GPlayerFrameUpkeep, PreloadLevelsSetTheLoadLevelsAndViewCulling)
{
    struct Case {
        bool preload;
        int32_t level;
        bool viewCulling;
        int32_t inlines, images, audio, shells;
    };
    const Case cases[] = {
        {false, 1, true, 2, 2, 0, 2},
        {true, 1, false, 3, 3, 0, 3},
        {true, 0, false, 2, 2, 0, 2},
        {true, -1, true, 2, 2, 0, 2},
        {true, -2, true, 2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preload << " " << c.level);
        options().preload = c.preload;
        options().preloadLevel = c.level;
        probe->rendered = false;
        ASSERT_TRUE(frames());
        ASSERT_TRUE(probe->rendered);
        EXPECT_EQ(probe->viewCulling, c.viewCulling);
        EXPECT_EQ(probe->renderLevels[kLoadInlines], c.inlines);
        EXPECT_EQ(probe->renderLevels[kLoadImageTextures], c.images);
        EXPECT_EQ(probe->renderLevels[kLoadMovieTextures], c.images);
        EXPECT_EQ(probe->renderLevels[kLoadAudioClips], c.audio);
        EXPECT_EQ(probe->renderLevels[kLoadShells], c.shells);
        EXPECT_EQ(probe->renderLevels[kLoadPrototypes], 3);
    }
}

// Every 1024th frame purges the resource manager's unused files and releases an unused texture, unless
// textures are kept; a texture bound since the last purge stays.
TEST_F(GPlayerFrameUpkeep, EveryThousandTwentyFourthFramePurgesUnusedFilesAndTextures)
{
    // The purges run with or without a world; frames without one are quicker.
    player->unloadWorld();
    player->startLoader();
    GResourceManager* manager = player->getResourceManager();
    ASSERT_NE(manager, nullptr);
    auto* state = static_cast<GglRenderState*>(player->getRenderState());
    const std::vector<uint8_t> pixels(4 * 4 * 3, 200);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "released");
        const wchar_t* url = keep ? L"http://example.org/kept.wrl" : L"http://example.org/unused.wrl";
        {
            GFileHolder file(new GFile);
            file->setUrl(url);
            manager->addLoaded(file.get());
        }
        GTextureHandle unused;
        GTextureHandle used;
        ASSERT_TRUE(state->createTextureFromData(unused, 4, 4, kPixelRGB, 3, pixels.data(), 0, 0));
        ASSERT_TRUE(state->createTextureFromData(used, 4, 4, kPixelRGB, 3, pixels.data(), 0, 0));
        // Creation binds: a first release pass clears that, then only one is drawn again.
        state->releaseSomeTextures(0);
        state->bindTexture(used);
        player->frameRenderer().setKeepTextures(keep);

        const int32_t toGo = 1024 - player->frameRenderer().getFrameCounter() % 1024;
        ASSERT_TRUE(frames(toGo - 1));
        EXPECT_EQ(manager->loadedFileCount(url), 1);
        EXPECT_TRUE(unused.isValid());
        ASSERT_TRUE(frames());
        EXPECT_EQ(manager->loadedFileCount(url), 0);
        EXPECT_EQ(unused.isValid(), keep);
        EXPECT_TRUE(used.isValid());
    }
}

// A full-load request runs one load pass over the whole world with full levels once the view is still.
TEST_F(GPlayerFrameUpkeep, AFullLoadRequestWaitsForAStillViewAndRunsOnce)
{
    player->setMoving(true);
    player->frameRenderer().requestFullLoad();
    ASSERT_TRUE(frames());
    EXPECT_EQ(probe->loadPasses, 0);
    EXPECT_TRUE(player->frameRenderer().isFullLoadRequested());

    player->setMoving(false);
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(probe->loadPasses, 1);
    EXPECT_FALSE(player->frameRenderer().isFullLoadRequested());
    EXPECT_TRUE(probe->searchAll);
    EXPECT_EQ(probe->passLevels[kLoadInlines], 3);
    EXPECT_EQ(probe->passLevels[kLoadImageTextures], 3);
    EXPECT_EQ(probe->passLevels[kLoadMovieTextures], 3);
    EXPECT_EQ(probe->passLevels[kLoadPrototypes], 3);
}

}  // namespace
