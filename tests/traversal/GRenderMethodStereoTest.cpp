#include "traversal/GRenderMethodStereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "RecordingRenderState.h"
#include "support/RecordingReporter.h"
#include "traversal/GEffect.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderMethodAntiAlias.h"
#include "vrml/GvMemoryBudget.h"

namespace {

// Records the viewport, colour mask and stereo fields each pass renders with.
class ViewProbe : public GvNode {
    RT_DECLARE_TYPE(ViewProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        auto& render = static_cast<GGvglRenderTraversal&>(traversal);
        GRenderState& state = *render.renderState;
        passes.push_back({state.viewport, state.colorWriteMask, render.stereoPass, render.stereoPassCount,
                          state.style(GDrawPass::edges).flags, state.color(GDrawPass::edges),
                          state.color(GDrawPass::vertices)});
        return 1;
    }

    struct Pass {
        GRenderRect viewport;
        uint32_t colorMask;
        int32_t stereoPass;
        int32_t stereoPassCount;
        uint32_t edgeFlags;
        Point4<float> edgeColor;
        Point4<float> vertexColor;
    };
    std::vector<Pass> passes;
};

RT_DEFINE_TYPE(ViewProbe, GvNode)

class GRenderMethodStereoTest : public ::testing::Test {
protected:
    GRenderMethodStereoTest()
    {
        traversal.initStacks();
        state.viewport = {0, 0, 800, 600};
        camera.eye = {0, 0, 5};
        camera.target = {0, 0, 0};
        camera.up = {0, 1, 0};
        camera.nearDistance = 0.1;
        camera.farDistance = 10.0;
    }

    // One frame as the frame renderer drives it: each pass begun, its camera set up, rendered and ended.
    void renderFrame(GRenderMethod& method)
    {
        method.beginFrame(traversal);
        for (int32_t pass = 0; pass < method.passCount(); ++pass) {
            method.beginPass(traversal, pass);
            method.setupCamera(traversal, camera);
            method.render(traversal, scene);
            method.endPass(traversal);
        }
        method.endFrame(traversal);
    }

    static bool sameRect(const GRenderRect& a, const GRenderRect& b)
    {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }

    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    GCamera camera;
    ViewProbe scene;
};

TEST_F(GRenderMethodStereoTest, PassCountFollowsTheMode)
{
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {8, 2}, {6, 6}, {7, 9}, {19, 8}, {20, 5},
                                                 {15, 1}, {28, 1}, {3, 2}, {27, 9}, {32, 5}};
    for (const auto& [mode, count] : cases) {
        GRenderMethodStereo method;
        EXPECT_TRUE(method.setMode(&state, mode));
        EXPECT_EQ(method.passCount(), count) << "mode " << mode;
    }
}

TEST_F(GRenderMethodStereoTest, SplitAndTiledModesPlaceTheirViews)
{
    GRenderMethodStereo sideBySide(3);
    sideBySide.setMode(&state, 3);
    renderFrame(sideBySide);
    ASSERT_EQ(scene.passes.size(), 2u);
    EXPECT_TRUE(sameRect(scene.passes[0].viewport, {0, 0, 400, 600}));
    EXPECT_TRUE(sameRect(scene.passes[1].viewport, {400, 0, 400, 600}));
    EXPECT_EQ(scene.passes[0].stereoPass, 1);
    EXPECT_EQ(scene.passes[1].stereoPass, 2);
    EXPECT_EQ(scene.passes[1].stereoPassCount, 2);
    // The frame gives the viewport back.
    EXPECT_TRUE(sameRect(state.viewport, {0, 0, 800, 600}));
    EXPECT_EQ(state.cameraEyes[0].first, 1);
    EXPECT_EQ(state.cameraEyes[1].first, 2);

    scene.passes.clear();
    GRenderMethodStereo aboveBelow;
    aboveBelow.setMode(&state, 5);
    renderFrame(aboveBelow);
    ASSERT_EQ(scene.passes.size(), 2u);
    EXPECT_TRUE(sameRect(scene.passes[0].viewport, {0, 0, 800, 300}));
    EXPECT_TRUE(sameRect(scene.passes[1].viewport, {0, 300, 800, 300}));

    scene.passes.clear();
    GRenderMethodStereo tiles;
    tiles.setMode(&state, 7);
    renderFrame(tiles);
    ASSERT_EQ(scene.passes.size(), 9u);
    // y counts from the bottom: view 0 is the top-left tile, view 8 the bottom-right one.
    EXPECT_TRUE(sameRect(scene.passes[0].viewport, {0, 400, 266, 200}));
    EXPECT_TRUE(sameRect(scene.passes[4].viewport, {266, 200, 266, 200}));
    EXPECT_TRUE(sameRect(scene.passes[8].viewport, {532, 0, 266, 200}));
}

TEST_F(GRenderMethodStereoTest, MultiViewModesSpreadTheEyes)
{
    GRenderMethodStereo method;
    method.setMode(&state, 6);
    renderFrame(method);
    ASSERT_EQ(state.cameraEyes.size(), 6u);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(state.cameraEyes[i].first, 3);
        EXPECT_NEAR(state.cameraEyes[i].second, (3.0 - i) / 5.0, 1e-6) << "view " << i;
    }
    // The browser's camera keeps its own factor.
    EXPECT_EQ(camera.stereoFactor, 1.0);
}

TEST_F(GRenderMethodStereoTest, RedBlueWritesEachEyeThroughItsMask)
{
    state.colorWriteMask = 15;
    GRenderMethodStereo method(8);
    method.setMode(&state, 8);
    renderFrame(method);
    ASSERT_EQ(scene.passes.size(), 2u);
    EXPECT_EQ(scene.passes[0].colorMask, 1u);
    EXPECT_EQ(scene.passes[1].colorMask, 6u);
    // Both eyes fill the whole viewport; the second clears depth only, keeping the first eye's colour.
    EXPECT_TRUE(sameRect(scene.passes[1].viewport, {0, 0, 800, 600}));
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "clear 0100"), 1);
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "clear 1100"), 0);
    EXPECT_EQ(state.colorWriteMask, 15u);
    EXPECT_EQ(state.colorMasks, (std::vector<uint32_t>{1, 6, 15}));
}

// Lines and points drawn in their own colours would vanish from the eye whose mask drops that colour:
// each eye draws them in its own colour, and the frame gives the styles back.
TEST_F(GRenderMethodStereoTest, RedBlueTintsEdgesAndVerticesPerEye)
{
    constexpr uint32_t keep = GRenderModeSettings::kStyleKeepColors;
    state.style(GDrawPass::edges).flags = GRenderModeSettings::kStyleDrawn | keep;
    state.color(GDrawPass::edges) = {0.2f, 0.3f, 0.4f, 0.5f};
    state.color(GDrawPass::vertices) = {0.0f, 0.0f, 0.0f, 1.0f};
    GRenderMethodStereo method(8);
    method.setMode(&state, 8);
    renderFrame(method);
    ASSERT_EQ(scene.passes.size(), 2u);
    const auto& left = scene.passes[0];
    const auto& right = scene.passes[1];
    EXPECT_EQ(left.edgeFlags & keep, 0u);
    EXPECT_EQ(right.edgeFlags & keep, 0u);
    EXPECT_EQ((std::array<float, 4>{left.edgeColor.x, left.edgeColor.y, left.edgeColor.z, left.edgeColor.w}),
              (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ((std::array<float, 3>{right.vertexColor.x, right.vertexColor.y, right.vertexColor.z}),
              (std::array<float, 3>{0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(state.style(GDrawPass::edges).flags, GRenderModeSettings::kStyleDrawn | keep);
    EXPECT_FLOAT_EQ(state.color(GDrawPass::edges).x, 0.2f);
    EXPECT_FLOAT_EQ(state.color(GDrawPass::vertices).y, 0.0f);
}

TEST_F(GRenderMethodStereoTest, PageFlipChangesEyeOnlyWhenThePeriodHasPassed)
{
    double now = 10.0;
    GRenderMethodStereo method;
    method.clock = [&now] { return now; };
    method.setMode(&state, 15);
    std::vector<int32_t> eyes;
    for (const double step : {0.0, 0.2, 0.2, 0.2, 0.1, 0.6}) {
        now += step;
        method.beginPass(traversal, 0);
        eyes.push_back(method.eye);
    }
    // The first frame starts a period; 0.4 s later nothing changed, 0.6 s later the eye did.
    EXPECT_EQ(eyes, (std::vector<int32_t>{2, 2, 2, 1, 1, 2}));
}

TEST_F(GRenderMethodStereoTest, PointsMapToTheirSplitView)
{
    const int32_t viewport[4] = {0, 0, 800, 600};
    GRenderMethodStereo method;
    method.setMode(&state, 3);
    EXPECT_EQ(method.viewOfPoint(viewport, {100, 100, 0}), 0);
    EXPECT_EQ(method.viewOfPoint(viewport, {600, 100, 0}), 1);
    Point3<float> point;
    int32_t view = -1;
    EXPECT_TRUE(method.pointToView(viewport, {400, 599, 0}, point, view));
    EXPECT_EQ(view, 1);
    EXPECT_FLOAT_EQ(point.x, -1.0f);
    EXPECT_FLOAT_EQ(point.y, 1.0f);

    method.setMode(&state, 5);
    EXPECT_EQ(method.viewOfPoint(viewport, {100, 100, 0}), 0);
    EXPECT_EQ(method.viewOfPoint(viewport, {100, 400, 0}), 1);
    method.setMode(&state, 8);
    EXPECT_EQ(method.viewOfPoint(viewport, {600, 400, 0}), -1);

    // A view one pixel wide and high: its pixel is the centre, never a division by zero.
    const int32_t tiny[4] = {0, 0, 1, 1};
    EXPECT_TRUE(method.pointToView(tiny, {0, 0, 0}, point, view));
    EXPECT_FLOAT_EQ(point.x, 0.0f);
    EXPECT_FLOAT_EQ(point.y, 0.0f);
}

// Interlaced, checkerboard, sub-pixel and multi-view masks: every sub-pixel of the pattern belongs to
// exactly one view, and every view gets some.
TEST_F(GRenderMethodStereoTest, MasksShareEverySubPixelAmongTheViews)
{
    for (const int32_t mode : {12, 13, 14, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 31, 32, 33}) {
        SCOPED_TRACE(mode);
        GRenderMethodStereo method(mode);
        method.setMode(&state, mode);
        const int32_t views = method.passCount();
        int32_t width = 0;
        int32_t height = 0;
        GRenderMethodStereo::maskPatternSize(mode, views, width, height);
        std::vector<int32_t> perView(static_cast<size_t>(views), 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                Point3<float> sum{0, 0, 0};
                for (int32_t view = 0; view < views; ++view) {
                    const Point3<float> c = GRenderMethodStereo::maskColor(mode, views, view, x, y, {1, 0, 0},
                                                                           {0, 1, 1});
                    for (const float channel : {c.x, c.y, c.z}) {
                        EXPECT_TRUE(channel == 0.0f || channel == 1.0f);
                        perView[static_cast<size_t>(view)] += channel > 0.0f ? 1 : 0;
                    }
                    sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
                }
                EXPECT_EQ(sum.x, 1.0f) << x << ", " << y;
                EXPECT_EQ(sum.y, 1.0f) << x << ", " << y;
                EXPECT_EQ(sum.z, 1.0f) << x << ", " << y;
            }
        }
        for (const int32_t count : perView)
            EXPECT_GT(count, 0);
    }
}

// Image plus depth: the header's bytes, high bit first on the even pixels, end in their CRC-32.
TEST_F(GRenderMethodStereoTest, ImagePlusDepthHeaderRow)
{
    const std::vector<float> row = GRenderMethodStereo::depthHeaderRow();
    ASSERT_EQ(row.size(), 14u * 16u);
    const auto byteAt = [&](size_t index) {
        int32_t value = 0;
        for (size_t bit = 0; bit < 8; ++bit) {
            value = value << 1 | (row[(index * 8 + bit) * 2] > 0.5f ? 1 : 0);
            EXPECT_EQ(row[(index * 8 + bit) * 2 + 1], 0.0f);
        }
        return value;
    };
    EXPECT_EQ(byteAt(0), 0xF1);
    EXPECT_EQ(byteAt(1), 0x01);
    // The CRC-32 of the ten header bytes F1 01 40 80 00 00 00 00 00 00.
    uint32_t crc = 0;
    for (size_t i = 10; i < 14; ++i)
        crc = crc << 8 | static_cast<uint32_t>(byteAt(i));
    EXPECT_EQ(crc, 0xAAF4B38Du);
}

// The view targets hold their colour and depth against the world's budget while they stand: targets that
// do not fit are not made, with one message for the world.
TEST_F(GRenderMethodStereoTest, ViewTargetsAreChargedToTheWorldsBudget)
{
    testsupport::RecordingReporter reporter;
    state.renderTargetAnswer = 1;
    auto budget = std::make_shared<GvMemoryBudget>(int64_t{1} << 20);
    GRenderMethodStereo method;
    method.reporter = &reporter;
    method.memoryBudget = [&budget] { return budget; };
    method.setMode(&state, 1);
    ASSERT_TRUE(method.createCompositionShader(&state));
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(method.createViewTargets(state, 2, 256, 512));
        EXPECT_EQ(budget->charged(), 0);
    }
    EXPECT_EQ(reporter.count(L"Stereo views: 2 MB for their targets pass the world's memory limit of 1 MB"), 1u)
        << reporter.all();
    EXPECT_TRUE(state.targetDescriptions.empty());

    EXPECT_TRUE(method.createViewTargets(state, 2, 128, 128));
    EXPECT_EQ(budget->charged(), 2 * 128 * 128 * 8);
    method.releaseViewTargets(GRenderMethodStereo::kMaxViews);
    EXPECT_EQ(budget->charged(), 0);
    EXPECT_TRUE(method.createViewTargets(state, 2, 128, 128));
}

// The depth surface image plus depth binds for its frames holds its bytes against the budget while it
// stands; one that does not fit is not made, with one message for the world.
TEST_F(GRenderMethodStereoTest, TheOwnDepthSurfaceIsChargedToTheWorldsBudget)
{
    testsupport::RecordingReporter reporter;
    state.renderTargetAnswer = 1;
    state.ownDepthFormatAnswer = 1;
    auto budget = std::make_shared<GvMemoryBudget>(int64_t{1} << 20);
    {
        GRenderMethodStereo method(28);
        method.reporter = &reporter;
        method.memoryBudget = [&budget] { return budget; };
        renderFrame(method);
        renderFrame(method);
        EXPECT_EQ(budget->charged(), 0);
        EXPECT_TRUE(state.targetDescriptions.empty());
        EXPECT_EQ(reporter.count(L"Stereo depth: 2 MB for its surface pass the world's memory limit of 1 MB"), 1u)
            << reporter.all();
    }
    budget = std::make_shared<GvMemoryBudget>(int64_t{4} << 20);
    {
        GRenderMethodStereo method(28);
        method.memoryBudget = [&budget] { return budget; };
        renderFrame(method);
        ASSERT_EQ(state.targetDescriptions.size(), 1u);
        EXPECT_EQ(budget->charged(), int64_t{800} * 600 * 4);
    }
    EXPECT_EQ(budget->charged(), 0);
}

TEST_F(GRenderMethodStereoTest, OnlyTheSceneMapsAreSceneMapParameters)
{
    GRenderMethodStereo method;
    for (const char* name : {"SceneMap", "SceneLeftMap", "SceneRightMap"})
        EXPECT_TRUE(method.isSceneMapParameter(name)) << name;
    for (const char* name : {"SceneMap0", "MaskLeftMap", "Gamma"})
        EXPECT_FALSE(method.isSceneMapParameter(name)) << name;
}

TEST_F(GRenderMethodStereoTest, InterlacePatternAndDepthConversion)
{
    const std::vector<uint8_t> pattern = GRenderMethodStereo::columnPattern(3, 2, 4);
    EXPECT_EQ(pattern, (std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 0, 0}));
    EXPECT_NEAR(GRenderMethodStereo::depthToDisplay(0.467481f), 0.5f, 1e-6f);
    EXPECT_LT(GRenderMethodStereo::depthToDisplay(1.0f), GRenderMethodStereo::depthToDisplay(0.5f));
}

TEST_F(GRenderMethodStereoTest, AntiAliasOptions)
{
    GRenderMethodAntiAlias method;
    EXPECT_EQ(method.mode(), 29);
    EXPECT_TRUE(method.useRenderTargets);
    EXPECT_TRUE(method.composeThroughTextures);

    EXPECT_FALSE(method.setOption(L"blendFactor", L"36 1 1 1 1"));
    EXPECT_FALSE(method.setOption(L"blendFactor", L"-1 1 1 1 1"));
    EXPECT_TRUE(method.setOption(L"blendFactor", L"35 0.5 0.25 1 1"));
    EXPECT_FLOAT_EQ(method.blendColors[35].y, 0.25f);
    EXPECT_TRUE(method.setOption(L"format", L"no such format"));
    EXPECT_EQ(method.targetFormat, -1);
    EXPECT_TRUE(method.setOption(L"format", L"A8R8G8B8"));
    EXPECT_EQ(method.targetFormat, 21);
    EXPECT_FALSE(method.setOption(L"sharpness", L"1"));
    EXPECT_TRUE(method.setOption(L"flipy", L"on"));
    EXPECT_TRUE(method.flipY);

    EXPECT_TRUE(method.setOption(L"resolution", L"2 2"));
    EXPECT_EQ(method.subPasses, 4);
    EXPECT_EQ(method.passCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(method.blendColors[i].x, 0.25f);
    // Sixteen sub-passes would not fit the twelve view targets: the grid loses a column. A huge factor
    // keeps to the targets too.
    struct Narrowed {
        const wchar_t* resolution;
        int32_t subPasses;
    };
    for (const Narrowed& c : {Narrowed{L"4 4", 12}, Narrowed{L"13 1", 12}, Narrowed{L"1e30 3", 12},
                              Narrowed{L"5 5", 12}, Narrowed{L"3 3", 9}, Narrowed{L"0 -2", 1}}) {
        EXPECT_TRUE(method.setOption(L"resolution", c.resolution));
        EXPECT_EQ(method.subPasses, c.subPasses) << c.resolution;
        EXPECT_EQ(method.passCount(), c.subPasses) << c.resolution;
        EXPECT_FLOAT_EQ(method.blendColors[c.subPasses - 1].x, 1.0f / static_cast<float>(c.subPasses));
    }
    EXPECT_FALSE(method.setOption(L"pathes", L"13"));
    EXPECT_EQ(method.subPasses, 1);
    EXPECT_TRUE(method.setOption(L"pathes", L"12"));
    EXPECT_EQ(method.passCount(), 12);
}

TEST_F(GRenderMethodStereoTest, AntiAliasAddsItsSubPassesOverOneClear)
{
    state.renderTargetAnswer = 1;
    state.setCulling(true, false);
    GRenderMethodAntiAlias method;
    ASSERT_TRUE(method.setOption(L"resolution", L"2 2"));
    renderFrame(method);
    // The composition's quads are not culled, and the scene's culling comes back.
    EXPECT_EQ(state.culledTexturedRects, 0);
    EXPECT_TRUE(state.cullFaces);
    EXPECT_EQ(scene.passes.size(), 4u);
    EXPECT_EQ(state.renderTargetsSet, 4);
    EXPECT_EQ(state.renderTargetsRestored, 4);
    // Each sub-pass samples another quarter of the pixel.
    ASSERT_EQ(state.cameraEyes.size(), 4u);
    EXPECT_EQ(state.cameraEyes[0].first, 0);

    const auto composeStart = std::find(state.calls.rbegin(), state.calls.rend(), "clear 1000");
    ASSERT_NE(composeStart, state.calls.rend());
    EXPECT_EQ(std::count(state.calls.rbegin(), composeStart, "drawTexturedRect"), 4);
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "clear 1000"), 1);
    EXPECT_EQ(state.clearColor.w, 1.0f);
    EXPECT_EQ(state.clearColor.x, 0.0f);
    // The frame's end gave the blend factors back; a later sub-pass adds without clearing.
    EXPECT_NE(state.blendDestination, GRenderState::kBlendOne);
    state.calls.clear();
    method.drawViewOpenGL(state, 1, 800, 600);
    EXPECT_EQ(state.blendSource, GRenderState::kBlendOne);
    EXPECT_EQ(state.blendDestination, GRenderState::kBlendOne);
    EXPECT_FLOAT_EQ(state.currentColor.x, 0.25f);
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "clear 1000"), 0);
}

// An effect that keeps the colours each of its passes was given.
class ColourEffect final : public GEffect {
public:
    explicit ColourEffect(std::vector<Point4<float>>& colours) : colours_(colours) {}
    bool findParameter(const wchar_t* name, int32_t& handle) override
    {
        handle = 7;
        return std::wstring(name) == L"ViewColor";
    }
    bool setFloatArray(int32_t handle, const float* values, int32_t count) override
    {
        if (handle == 7 && count == 4)
            colour_ = {values[0], values[1], values[2], values[3]};
        return true;
    }
    int32_t begin() override { return 1; }
    bool beginPass(int32_t) override
    {
        colours_.push_back(colour_);
        return true;
    }
    void endPass() override {}
    void end() override {}
    void onLostDevice() override {}

private:
    std::vector<Point4<float>>& colours_;
    Point4<float> colour_{0, 0, 0, 0};
};

TEST_F(GRenderMethodStereoTest, EffectStatesComposeThroughTheModesEffect)
{
    struct Case {
        const char* name;
        bool antiAlias;
        int32_t mode;
        const wchar_t* file;
        std::vector<float> reds;  // the red of each view's colour
    };
    const Case cases[] = {
        {"anti-aliasing sub-passes weighted a quarter each", true, 29, L"AntiAlias.fx", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"colour anaglyph tinted per eye", false, 10, L"StereoMasks.fx", {1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRenderState effects;
        effects.kindAnswer = 6;
        effects.viewport = {0, 0, 800, 600};
        effects.renderTargetAnswer = 1;
        std::vector<Point4<float>> colours;
        auto owned = std::make_unique<ColourEffect>(colours);
        GEffect* effect = owned.get();
        effects.effectToLoad = std::move(owned);
        GGvglRenderTraversal onEffects{&effects};
        onEffects.initStacks();
        std::unique_ptr<GRenderMethodStereo> method;
        if (c.antiAlias) {
            auto antiAlias = std::make_unique<GRenderMethodAntiAlias>();
            ASSERT_TRUE(antiAlias->setOption(L"resolution", L"2 2"));
            method = std::move(antiAlias);
        } else {
            method = std::make_unique<GRenderMethodStereo>(c.mode);
            method->setMode(&effects, c.mode);
        }
        method->beginFrame(onEffects);
        for (int32_t pass = 0; pass < method->passCount(); ++pass) {
            method->beginPass(onEffects, pass);
            method->setupCamera(onEffects, camera);
            method->render(onEffects, scene);
            method->endPass(onEffects);
        }
        method->endFrame(onEffects);
        EXPECT_EQ(effects.effectFiles, std::vector<std::wstring>{c.file});
        EXPECT_EQ(effects.registeredEffects, std::vector<GEffect*>{effect});
        ASSERT_EQ(colours.size(), c.reds.size());
        for (size_t i = 0; i < colours.size(); ++i)
            EXPECT_FLOAT_EQ(colours[i].x, c.reds[i]) << "view " << i;
        method->releaseDeviceObjects(&effects);
        EXPECT_TRUE(effects.registeredEffects.empty());
    }
}

TEST_F(GRenderMethodStereoTest, AnEffectStateWithoutTheEffectReportsAndComposesNothing)
{
    RecordingRenderState effects;
    effects.kindAnswer = 6;
    effects.viewport = {0, 0, 800, 600};
    effects.renderTargetAnswer = 1;
    GGvglRenderTraversal onEffects{&effects};
    onEffects.initStacks();
    testsupport::RecordingReporter reporter;
    GRenderMethodAntiAlias method;
    method.reporter = &reporter;
    method.beginFrame(onEffects);
    method.endFrame(onEffects);
    EXPECT_EQ(reporter.count(L"Shader Stereo Mode can't be initialized"), 1u);
    EXPECT_EQ(std::count(effects.calls.begin(), effects.calls.end(), "drawTexturedRect"), 0);
}

}  // namespace
