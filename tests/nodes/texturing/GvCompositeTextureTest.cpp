// The composite texture on a recording render state: its parameter words, when its sub-scene renders
// (once per browser time, once for "NONE", then "NONE" after "NEXT_FRAME_ONLY"), what a render clears and
// sends, and its camera's clip distances.

#include "nodes/texturing/GvCompositeTexture3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "nodes/navigation/GvNavigationInfo.h"
#include "nodes/texturing/GvCompositeTexture2D.h"
#include "nodes/texturing/GvGeneratedCubeMapTexture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "nodes/texturing/GvMultiTexture.h"
#include "support/RecordingBrowserServices.h"
#include "support/TempFolder.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GTexture.h"
#include "traversal/GShader.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GvTextureServices.h"

namespace {

// A render target the recording state hands out: valid, 64 x 64.
class TargetTexture final : public GTexture {
public:
    TargetTexture()
    {
        allocatedWidth = usedWidth = 64;
        allocatedHeight = usedHeight = 64;
        flags &= ~kInvalid;
    }
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

class CompositeTexture : public ::testing::Test {
protected:
    CompositeTexture()
    {
        traversal.initStacks();
        traversal.browser = &browser;
        state.renderTargetAnswer = 1;
        state.setRenderTargetsAnswer = 1;
        state.renderTargetTexture = &target;
        state.setViewport(0, 0, 320, 240);
        composite = new GvCompositeTexture3D;
        node.set(composite);
        composite->setBrowser(&browser);
        browser.time = 1.0;
    }
    ~CompositeTexture() override
    {
        composite->handle.release();
    }

    // One frame: the node applied as two shapes would apply it.
    void frame(double time)
    {
        browser.time = time;
        if (!composite->isApplied())
            composite->load(traversal);
        composite->apply(traversal);
        composite->apply(traversal);
    }
    int64_t clears(const std::string& call) const
    {
        return std::count(state.calls.begin(), state.calls.end(), call);
    }

    TargetTexture target;
    RecordingBrowserServices browser;
    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    GvNodeHandle node;
    GvCompositeTexture3D* composite = nullptr;
};

TEST_F(CompositeTexture, ParameterWordsDescribeTheTarget)
{
    struct Case {
        std::vector<const wchar_t*> words;
        int32_t kind;
        uint32_t flags;
        int32_t format;
        int32_t depth;
    };
    const Case cases[] = {
        {{}, 3, 0, 8, 77},
        {{L"type=CUBE"}, 5, 0x200000, 8, 77},
        {{L"rectangle=true", L"type=cube"}, 2, 0x200000 | 0x20000, 8, 77},
        {{L"type=depth", L"format=RGBA", L"mipmap=on"}, 4, 0x100000 | 0x40000, 10, 77},
        {{L"depth=NONE"}, 3, 0, 8, 0},
        {{L"depth=D16"}, 3, 0, 8, 80},
        {{L"depth=nothing"}, 3, 0, 8, 77},
    };
    for (const Case& c : cases) {
        composite->parameter.setValues(static_cast<int32_t>(c.words.size()), c.words.data());
        const GRenderTargetDescription description = composite->describeTarget();
        EXPECT_EQ(description.kind, c.kind) << c.words.size();
        EXPECT_EQ(description.flags, c.flags) << c.words.size();
        EXPECT_EQ(description.colorFormat, c.format) << c.words.size();
        EXPECT_EQ(description.depthFormat, c.depth) << c.words.size();
    }
}

TEST_F(CompositeTexture, TheSceneRendersOncePerFrameHoweverManyShapesShowIt)
{
    composite->update.setValue(L"none");  // not "NONE": every frame
    frame(1.0);
    frame(2.0);
    EXPECT_EQ(state.renderTargetsSet, 2);
    EXPECT_EQ(state.renderTargetsRestored, 2);
    EXPECT_EQ(state.targetDescriptions.size(), 1u);
    EXPECT_FLOAT_EQ(composite->resolution.getValue().x, 64.0f);
}

TEST_F(CompositeTexture, NoneRendersOnceAfterEachCreation)
{
    composite->update.setValue(L"NONE");
    frame(1.0);
    frame(2.0);
    EXPECT_EQ(state.renderTargetsSet, 1);
    composite->pixelWidth.setValue(32);
    frame(3.0);
    frame(4.0);
    EXPECT_EQ(state.renderTargetsSet, 2);
    EXPECT_EQ(state.targetDescriptions.size(), 2u);
    EXPECT_EQ(state.targetDescriptions.back().width, 32);
}

TEST_F(CompositeTexture, NextFrameOnlyBecomesNoneAfterItsRender)
{
    composite->update.setValue(L"NEXT_FRAME_ONLY");
    frame(1.0);
    EXPECT_EQ(std::wstring(composite->update.getValue().text()), L"NONE");
    frame(2.0);
    EXPECT_EQ(state.renderTargetsSet, 1);
}

TEST_F(CompositeTexture, WithoutChildrenOnlyColourIsClearedAndTheMatricesShiftInOrder)
{
    for (GvField* field : {static_cast<GvField*>(&composite->previousViewMatrix),
                           static_cast<GvField*>(&composite->previousProjectionsMatrix),
                           static_cast<GvField*>(&composite->viewMatrix),
                           static_cast<GvField*>(&composite->projectionsMatrix)})
        field->clearFlag(GvField::kChanged);
    frame(1.0);
    EXPECT_EQ(clears("clear 1000"), 1);
    EXPECT_EQ(clears("clear 1100"), 0);
    for (GvField* field : {static_cast<GvField*>(&composite->previousViewMatrix),
                           static_cast<GvField*>(&composite->previousProjectionsMatrix),
                           static_cast<GvField*>(&composite->viewMatrix),
                           static_cast<GvField*>(&composite->projectionsMatrix)})
        EXPECT_TRUE(field->hasFlag(GvField::kChanged));
    const Matrix firstView = composite->viewMatrix.getValue();
    frame(2.0);
    EXPECT_EQ(std::vector<float>(&composite->previousViewMatrix.getValue().m[0][0],
                                 &composite->previousViewMatrix.getValue().m[0][0] + 16),
              std::vector<float>(&firstView.m[0][0], &firstView.m[0][0] + 16));
    // The enclosing viewport is back.
    EXPECT_EQ(state.viewport.width, 320);
    EXPECT_EQ(state.viewport.height, 240);
}

TEST_F(CompositeTexture, ANavigationInfoWithoutAvatarSizeKeepsTheDefaultClipDistances)
{
    auto* navigation = new GvNavigationInfo;
    navigation->avatarSize.setValues(0, nullptr);
    composite->navigationInfo.setValue(navigation);
    frame(1.0);
    EXPECT_DOUBLE_EQ(composite->camera.nearDistance, 0.1);
    EXPECT_DOUBLE_EQ(composite->camera.farDistance, 5.0);
    const float sizes[] = {1.0f};
    navigation->avatarSize.setValues(1, sizes);
    navigation->visibilityLimit.setValue(50.0f);
    frame(2.0);
    EXPECT_DOUBLE_EQ(composite->camera.nearDistance, 0.5);
    EXPECT_DOUBLE_EQ(composite->camera.farDistance, 50.0);
}

TEST_F(CompositeTexture, AFailedTargetLeavesTheShapeUntextured)
{
    state.renderTargetAnswer = -1;
    frame(1.0);
    EXPECT_EQ(composite->apply(traversal), 0);
    EXPECT_EQ(state.renderTargetsSet, 0);
}

// Texture services that name a dump folder (empty: dumps off).
class DumpServices final : public GvTextureServices {
public:
    CDX9ImageReader* getImageDecoder(bool) override { return nullptr; }
    bool hasBackgroundLoader() const override { return false; }
    bool mayCreateTexture() const override { return true; }
    void countTextureCreated(bool) override {}
    int64_t dataUrlLimit() const override { return 1000; }
    GRenderState* textureRenderState() const override { return nullptr; }
    bool firstMissingImageReport(const wchar_t*) override { return true; }
    GString textureDumpFolder() const override { return folder; }

    GString folder;
};

TEST_F(CompositeTexture, SaveWritesOnlyIntoTheHostsDumpFolder)
{
    testsupport::TempFolder root;
    const std::filesystem::path dumps = std::filesystem::path(root.path()) / "a" / "b";
    std::filesystem::create_directories(dumps);
    DumpServices services;
    browser.textureServices = &services;
    state.textureRgb.assign(4 * 4 * 3, 0x80);
    state.textureRgbWidth = 4;
    const wchar_t* const words[] = {L"save=../../x"};
    composite->parameter.setValues(1, words);

    frame(1.0);
    auto files = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
            if (entry.is_regular_file())
                found.push_back(std::filesystem::relative(entry.path(), root.path()).string());
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_TRUE(files().empty()) << "dumps are off";

    services.folder = GString(dumps.wstring().c_str());
    frame(2.0);
    const std::vector<std::string> written = files();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], "a/b/x          2.0000.jpg");
    EXPECT_EQ(written[1], "a/b/x          2.0000.txt");
}

// Stands in for a level-of-detail node: the viewer position it would choose by.
class ViewerProbe : public GvChildNode {
    RT_DECLARE_TYPE(ViewerProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        seen = static_cast<GGeometryTraversal&>(traversal).viewerPosition();
        return 0;
    }

    Point3<float> seen{0.0f, 0.0f, 0.0f};
};

RT_DEFINE_TYPE(ViewerProbe, GvChildNode)

// A sub-scene shape that draws without an effect.
class EffectClearer : public GvChildNode {
    RT_DECLARE_TYPE(EffectClearer);

    int32_t doRender(GTraversal& traversal) override
    {
        if (GRenderState* state = static_cast<GglRenderTraversal&>(traversal).renderState)
            state->effects().clearCurrentEffect();
        return 0;
    }
};

RT_DEFINE_TYPE(EffectClearer, GvChildNode)

class HeldEffect final : public GShader {
public:
    void onLastRelease() override {}
    bool isValid() const override { return true; }
};

TEST_F(CompositeTexture, TheEffectOfTheShapeShowingTheTextureRunsAgainAfterTheSubScene)
{
    HeldEffect effect;
    composite->children.append(new EffectClearer);
    state.currentEffect = &effect;
    frame(1.0);
    EXPECT_EQ(state.renderTargetsSet, 1);
    EXPECT_EQ(state.currentEffect, &effect);
}

TEST_F(CompositeTexture, SceneLodChoosesDetailAsTheViewShowingTheTexture)
{
    GCamera main;
    main.eye = {0.0f, 0.0f, 40.0f};
    traversal.setViewContext(&main);
    auto* probe = new ViewerProbe;
    composite->children.append(probe);
    frame(1.0);
    EXPECT_FLOAT_EQ(probe->seen.z, composite->camera.eye.z) << "the sub-scene's own camera";
    EXPECT_NE(probe->seen.z, 40.0f);
    composite->parameter.setValue(GString(L"sceneLOD=true"));
    frame(2.0);
    EXPECT_FLOAT_EQ(probe->seen.z, 40.0f);
    EXPECT_EQ(traversal.viewerPositionOverride, nullptr);
    EXPECT_FLOAT_EQ(traversal.viewerPosition().z, 40.0f);
}

TEST(SceneTextures, CompositeAndGeneratedTexturesAreDrawnFromAScene)
{
    struct Case {
        GvTexture* texture;
        bool fromScene;
    };
    const Case cases[] = {
        {new GvCompositeTexture2D, true},
        {new GvCompositeTexture3D, true},
        {new GvGeneratedCubeMapTexture, true},
        {new GvPixelTexture, false},
    };
    for (const Case& c : cases) {
        GvNodeHandle held(c.texture);
        EXPECT_EQ(c.texture->rendersScene(), c.fromScene) << c.texture->typeName();
    }
    // The 2D composite draws nothing itself: a shape showing it stays untextured.
    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    GvNodeHandle flat(new GvCompositeTexture2D);
    EXPECT_EQ(static_cast<GvTexture&>(*flat).apply(traversal), 0);
}

}  // namespace
