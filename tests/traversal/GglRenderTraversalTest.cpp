#include "traversal/GglRenderTraversal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "RecordingRenderState.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderOpStack.h"
#include "traversal/GglMatrixStack.h"
#include "traversal/GglTextureMatrixStack.h"

namespace {

GCamera frustumCamera()
{
    GCamera camera;
    camera.eye = {0.0f, 0.0f, 0.0f};
    camera.target = {0.0f, 0.0f, -1.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.nearDistance = 0.1;
    camera.farDistance = 100.0;
    return camera;
}

size_t countCalls(const RecordingRenderState& state, const std::string& name)
{
    return static_cast<size_t>(std::count(state.calls.begin(), state.calls.end(), name));
}

class GglRenderTraversalTest : public ::testing::Test {
protected:
    GglRenderTraversalTest()
    {
        traversal.initStacks();
        traversal.setViewFrustum(&camera, 0);
    }

    RecordingRenderState state;
    GCamera camera = frustumCamera();
    GglRenderTraversal traversal{&state};
};

TEST_F(GglRenderTraversalTest, ConstructionSetsSwitchesAndLoadLevels)
{
    GglRenderTraversal fresh;
    EXPECT_TRUE(fresh.visitGeometry);
    EXPECT_TRUE(fresh.viewCulling);
    EXPECT_FALSE(fresh.saveRenderOps);
    EXPECT_EQ(fresh.partlyOutside, 1);
    EXPECT_TRUE(fresh.applyAppearances && fresh.applyTextures && fresh.textureAlpha && fresh.solidCulling);
    EXPECT_EQ(fresh.lastLightIndex, -1);
    for (int32_t level : fresh.loadLevel)
        EXPECT_EQ(level, 2);
}

TEST_F(GglRenderTraversalTest, RegistersTheGlKindsInPlaceOfThePlainOnes)
{
    EXPECT_NE(rtCast<GglMatrixStack>(traversal.currentElement(GMatrixStack::stackIndex())), nullptr);
    EXPECT_NE(rtCast<GglTextureMatrixStack>(traversal.currentElement(GTextureMatrixStack::stackIndex())), nullptr);
    EXPECT_NE(rtCast<GRenderOpStack>(traversal.currentElement(GRenderOpStack::stackIndex())), nullptr);
    EXPECT_EQ(traversal.getMatrixElement(), traversal.currentElement(GMatrixStack::stackIndex()));
}

TEST_F(GglRenderTraversalTest, SavingFarDistanceScaleSavesTheFarDistanceAndPopRestoresIt)
{
    ++traversal.depth;
    ASSERT_TRUE(traversal.saveRenderOption(GglRenderTraversal::kOptionFarDistanceScale));
    const auto* saved = rtCast<GRenderOpStack>(traversal.pushedTop());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->attributeId, 89);
    EXPECT_TRUE(saved->isFloat);
    EXPECT_FLOAT_EQ(saved->floatValue[0], 100.0f);

    // What a draw-op node does with option 90: scale the far distance.
    traversal.setFarDistance(static_cast<float>(traversal.getFarDistance() * 0.5));
    EXPECT_DOUBLE_EQ(traversal.getFarDistance(), 50.0);
    traversal.popRenderAttributes();
    EXPECT_DOUBLE_EQ(traversal.getFarDistance(), 100.0);
    EXPECT_EQ(traversal.depth, 0);
    EXPECT_EQ(traversal.pushedTop(), nullptr);
}

TEST_F(GglRenderTraversalTest, AnOptionSavedTwiceEndsWithTheValueBeforeTheFirstSave)
{
    ++traversal.depth;
    ASSERT_TRUE(traversal.saveRenderOption(GglRenderTraversal::kOptionSolidCulling));
    traversal.setRenderOption(GglRenderTraversal::kOptionSolidCulling, 0);
    ASSERT_TRUE(traversal.saveRenderOption(GglRenderTraversal::kOptionSolidCulling));
    traversal.setRenderOption(GglRenderTraversal::kOptionSolidCulling, 1);
    ASSERT_TRUE(traversal.saveRenderOption(GglRenderTraversal::kOptionLodScale));
    const float scale = 2.5f;
    traversal.setRenderOptionValue(GglRenderTraversal::kOptionLodScale, &scale);
    traversal.setRenderOption(GglRenderTraversal::kOptionSolidCulling, 0);
    traversal.popRenderAttributes();
    EXPECT_TRUE(traversal.solidCulling);
    EXPECT_FLOAT_EQ(traversal.lodScale, 1.0f);
    EXPECT_FALSE(traversal.lodScaleDiffers);
}

TEST_F(GglRenderTraversalTest, OnlyOptionsOfTheLevelBeingLeftAreRestored)
{
    ++traversal.depth;
    ASSERT_TRUE(traversal.saveRenderOption(GglRenderTraversal::kOptionApplyTextures));
    traversal.setRenderOption(GglRenderTraversal::kOptionApplyTextures, 0);
    ++traversal.depth;
    ASSERT_TRUE(traversal.saveRenderOption(GglRenderTraversal::kOptionViewCulling));
    traversal.setRenderOption(GglRenderTraversal::kOptionViewCulling, 0);
    traversal.popRenderAttributes();
    EXPECT_TRUE(traversal.viewCulling);
    EXPECT_FALSE(traversal.applyTextures);
    traversal.popRenderAttributes();
    EXPECT_TRUE(traversal.applyTextures);
}

TEST_F(GglRenderTraversalTest, UnknownOptionIsNotSaved)
{
    ++traversal.depth;
    EXPECT_FALSE(traversal.saveRenderOption(5000));
    EXPECT_EQ(traversal.pushedTop(), nullptr);
    --traversal.depth;

    GglRenderTraversal unregistered(&state);
    EXPECT_FALSE(unregistered.saveRenderOption(GglRenderTraversal::kOptionApplyTextures));
}

TEST_F(GglRenderTraversalTest, FloatOnlyOptionsHaveNoIntegerForm)
{
    int32_t value = 0;
    for (int32_t id : {39, 75, 77, 89, 90})
        EXPECT_FALSE(traversal.getRenderOption(id, value)) << id;
    float floats[4] = {};
    camera.eyeDistance = 0.25;
    ASSERT_TRUE(traversal.getRenderOptionValue(75, floats));
    EXPECT_FLOAT_EQ(floats[0], 0.25f);
    EXPECT_TRUE(traversal.getRenderOption(GglRenderTraversal::kOptionOcclusionVisiblePixels, value));
    EXPECT_FALSE(traversal.getRenderOptionValue(90, floats));
}

TEST_F(GglRenderTraversalTest, LodScaleDiffersOnlyAwayFromOne)
{
    struct Case {
        float value;
        bool differs;
    };
    for (const Case& c : {Case{1.0f, false}, Case{1.5f, true}, Case{1.0f, false}}) {
        traversal.setRenderOptionValue(GglRenderTraversal::kOptionLodScale, &c.value);
        EXPECT_EQ(traversal.lodScaleDiffers, c.differs) << c.value;
    }
}

TEST_F(GglRenderTraversalTest, EyeDistanceInvalidatesTheCameraAndSendsItAgain)
{
    const int32_t changes = camera.changeCount;
    const float distance = 0.5f;
    traversal.setRenderOptionValue(GglRenderTraversal::kOptionEyeVertDistance, &distance);
    EXPECT_DOUBLE_EQ(camera.eyeVertDistance, 0.5);
    EXPECT_EQ(camera.changeCount, changes + 1);
    EXPECT_EQ(countCalls(state, "setCamera"), 1u);
}

TEST_F(GglRenderTraversalTest, RenderPathForcesAppearanceOnlyWhenItChanges)
{
    traversal.appearanceApplied = 1;
    EXPECT_FALSE(traversal.setRenderPath(GString()));
    EXPECT_EQ(traversal.appearanceApplied, 1);
    EXPECT_TRUE(traversal.setRenderPath(GString(L"shadow")));
    EXPECT_EQ(traversal.appearanceApplied, 0);
    traversal.appearanceApplied = 1;
    EXPECT_FALSE(traversal.setRenderPath(GString(L"shadow")));
    EXPECT_EQ(traversal.appearanceApplied, 1);
}

TEST(GGvglRenderTraversalResetTest, EffectModeKeepsShadersAndTextureWords)
{
    for (bool override : {false, true}) {
        RecordingRenderState state;
        state.textureUnitsInUse = 3;
        GGvglRenderTraversal traversal(&state);
        traversal.effectMode = override;
        traversal.textureWords[0] = 7;
        traversal.textureWords[3] = 9;
        traversal.reset();
        EXPECT_EQ(state.textureUnitsInUse, 0);
        EXPECT_EQ(countCalls(state, "resetTextureStage"), 1u);
        EXPECT_EQ(traversal.textureWords[0], override ? 7u : 0u);
        EXPECT_EQ(traversal.textureWords[3], 9u);
    }
}

}  // namespace
