// The browser's occlusion options reach the frame's render traversal: a group with a declared box behind a
// wall is tested by an occlusion query only while "occlusionCulling" (or its key) has it on.

#include <gtest/gtest.h>

#include "core/GPlayerOptions.h"
#include "device/opengl/GglRenderState.h"
#include "support/WorldPlayer.h"

namespace {

class GPlayerOcclusionOption : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createDevice(32, 32));
        ASSERT_TRUE(load("Viewpoint { position 0 0 5 }\n"
                         "Shape { geometry Box { size 8 8 0.1 } }\n"
                         "Transform { translation 0 0 -5 children Group {\n"
                         "  bboxCenter 0 0 0 bboxSize 1 1 1\n"
                         "  children Shape { geometry Sphere { radius 0.5 } }\n"
                         "} }\n"));
        state = dynamic_cast<GglRenderState*>(player->getRenderState());
        ASSERT_NE(state, nullptr);
    }

    // Occlusion queries one frame issues.
    int32_t queriesOfOneFrame()
    {
        const int32_t before = state->queriesIssued;
        EXPECT_TRUE(frames());
        return state->queriesIssued - before;
    }

    GglRenderState* state = nullptr;
};

TEST_F(GPlayerOcclusionOption, TheOptionWordTurnsTheQueriesOnAndOff)
{
    if (!state->canQueryOcclusion())
        GTEST_SKIP() << "the device has no occlusion queries";
    EXPECT_EQ(queriesOfOneFrame(), 0);
    ASSERT_TRUE(player->setOption(L"occlusionCulling", L"TRUE"));
    const int32_t hidden = state->queriesHidden;
    EXPECT_GT(queriesOfOneFrame(), 0);
    EXPECT_GT(state->queriesHidden, hidden) << "the group behind the wall is found hidden";

    // A preload frame draws everything and asks nothing.
    player->options().preload = true;
    EXPECT_EQ(queriesOfOneFrame(), 0);
    player->options().preload = false;

    ASSERT_TRUE(player->setOption(L"occlusionCulling", L"FALSE"));
    EXPECT_EQ(queriesOfOneFrame(), 0);
}

TEST_F(GPlayerOcclusionOption, NumericOptionsTakeTruncatedValuesAndRefuseNegativeOnes)
{
    ASSERT_TRUE(player->setOption(L"occlusionVisiblePixels", L"12.7"));
    ASSERT_TRUE(player->setOption(L"occlusionCullingVertexLimit", L"300"));
    ASSERT_TRUE(player->setOption(L"occlusionCullingGeometry", L"TRUE"));
    EXPECT_FALSE(player->setOption(L"occlusionVisiblePixels", L"-1"));
    EXPECT_FALSE(player->setOption(L"occlusionCullingVertexLimit", L"many"));
    EXPECT_EQ(player->options().occlusionVisiblePixels, 12);
    EXPECT_EQ(player->options().occlusionCullingVertexLimit, 300);
    EXPECT_TRUE(player->options().occlusionCullingGeometry);
}

}  // namespace
