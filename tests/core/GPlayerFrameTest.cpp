#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/GDeviceDescription.h"
#include "core/GFramePass.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GPlayerOptions.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvLineProperties.h"
#include "nodes/shape/GvMaterial.h"
#include "device/opengl/GOpenglDeviceWGL.h"
#include "support/JpegDecode.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GRenderState.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCamera.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvScene.h"

namespace {

// A node whose box is the cube from -1 to 1.
class BoxProbe : public GvNode {
    RT_DECLARE_TYPE(BoxProbe);

    int32_t doBBox(GTraversal& traversal) override
    {
        static_cast<GBBoxTraversal&>(traversal).addCenterSizeBox({0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
        return 1;
    }
};

RT_DEFINE_TYPE(BoxProbe, GvNode)

// Counts the render walks that reach it and keeps what the walk carried.
class RenderProbe : public GvNode {
    RT_DECLARE_TYPE(RenderProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        ++renders;
        browser = traversal.browser;
        method = browser != nullptr ? browser->renderMethod() : nullptr;
        boxShell = static_cast<GglRenderTraversal&>(traversal).defaultBoxShell != nullptr;
        if (nested != nullptr)
            nestedAnswer = nested->frameRenderer().renderFrame(RECT{0, 0, 8, 8}, GPlayer::kFrameNoPresent) ? 1 : 0;
        return 0;
    }

    // When set, the walk asks this browser for a frame inside its own.
    GPlayer* nested = nullptr;
    int32_t nestedAnswer = -1;

    int32_t renders = 0;
    GvBrowserServices* browser = nullptr;
    // The render method the browser names to node code.
    GRenderMethod* method = nullptr;
    bool boxShell = false;
};

RT_DEFINE_TYPE(RenderProbe, GvNode)

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// An off-screen OpenGL device whose cooperative-level answers the test scripts; 0 once the script ends.
class ScriptedDevice : public GOpenglDeviceWGL {
public:
    ScriptedDevice() : GOpenglDeviceWGL(nullptr) {}
    int32_t testCooperativeLevel() override
    {
        if (answers.empty())
            return 0;
        const int32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool resetDevice() override
    {
        ++resets;
        return resetSucceeds;
    }

    std::deque<int32_t> answers;
    bool resetSucceeds = true;
    int32_t resets = 0;
};

struct GPlayerFrame : testsupport::WorldPlayer {
    void SetUp() override
    {
        auto made = std::make_unique<ScriptedDevice>();
        device = made.get();
        ASSERT_TRUE(attachDevice(std::move(made), kWidth, kHeight));
        player->getRenderState()->setClearColor({0.25f, 0.5f, 0.75f, 1.0f});
    }
    void TearDown() override
    {
        kept.reset();
        WorldPlayer::TearDown();
    }

    // One frame through a kept bitmap method that encodes into memory.
    bool renderToMemory(bool& newFrame)
    {
        if (!kept) {
            kept = player->frameRenderer().createBitmapMethod(L"");
            kept->setOutputBuffer(&jpeg);
        }
        return player->renderToBitmap(L"frame.jpg", kWidth, kHeight, L"", &kept, &newFrame);
    }
    ~GPlayerFrame() override { std::free(jpeg); }

    ScriptedDevice* device = nullptr;
    std::unique_ptr<GRenderBitmapMethod> kept;
    uint8_t* jpeg = nullptr;
    const RECT window{0, 0, kWidth, kHeight};
};

TEST_F(GPlayerFrame, AFrameWithoutAWorldClearsPresentsAndCounts)
{
    const int32_t before = player->renderCounter.getValue();
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    // The frame ran the last simulation step: the browser time is the frame's.
    EXPECT_GT(player->getTime(), 0.0);
    const uint32_t pixel = centre();
    EXPECT_NEAR(pixel & 0xFF, 191, 2);
    EXPECT_NEAR((pixel >> 8) & 0xFF, 128, 2);
    EXPECT_NEAR((pixel >> 16) & 0xFF, 64, 2);
    EXPECT_TRUE(player->frameRenderer().renderFrame(window, 0));
    EXPECT_EQ(player->renderCounter.getValue(), before + 2);
    EXPECT_EQ(player->frameRenderer().getFrameCounter(), 2);
    // "beginFrame" and "endFrame" carry the world time of the frame's start and end.
    EXPECT_GT(player->beginFrame.getValue(), 0.0);
    EXPECT_GE(player->endFrame.getValue(), player->beginFrame.getValue());
    EXPECT_FALSE(player->isRedrawRequested());
    EXPECT_TRUE(player->frameRenderer().wasFrameRendered());
    // The camera outputs follow the main camera.
    EXPECT_EQ(player->viewpointPosition.getValue().z, player->getCamera().eye.z);
}

// The ring of the last eight frames wraps, and its extremes restart when it comes round to slot 1.
TEST_F(GPlayerFrame, FrameStatisticsKeepTheLastEightFrames)
{
    // No frame rate before a timed frame; then the one of the average frame time.
    EXPECT_EQ(player->frameRenderer().frameRate(), 0.0f);
    for (int32_t i = 0; i < 9; ++i)
        ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    const GFrameRenderer::FrameStats& stats = player->frameRenderer().getFrameStats();
    EXPECT_EQ(stats.ringIndex, 1);
    EXPECT_EQ(stats.minRenderMs, stats.lastRenderMs);
    EXPECT_EQ(stats.maxRenderMs, stats.lastRenderMs);
    EXPECT_EQ(stats.renderMsRing[0], stats.lastRenderMs);
    float sum = 0.0f;
    for (const double ms : stats.renderMsRing) {
        EXPECT_GT(ms, 0.0);
        sum += static_cast<float>(ms);
    }
    EXPECT_FLOAT_EQ(stats.averageRenderMs, sum * 0.125f);
    EXPECT_FLOAT_EQ(player->frameRenderer().frameRate(), 1000.0f / stats.averageRenderMs);
    EXPECT_EQ(stats.traversalStats[0], player->getRenderState()->frameNumber);
}

TEST_F(GPlayerFrame, TheDepthOnlyFlagKeepsTheColourOfTheLastFrame)
{
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    player->getRenderState()->setClearColor({1.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent | GPlayer::kFrameClearDepthOnly));
    EXPECT_NEAR((centre() >> 16) & 0xFF, 64, 2);
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    EXPECT_EQ((centre() >> 16) & 0xFF, 255u);
}

// What the device's cooperative-level answer does to the frame, the redraw request and the device.
TEST_F(GPlayerFrame, CooperativeLevelAnswersRefuseResetOrGoOn)
{
    struct Case {
        const char* name;
        std::vector<int32_t> answers;
        bool resetSucceeds;
        bool drawn;
        bool redrawAfter;
        int32_t resets;
    };
    const Case cases[] = {
        {"lost", {GFrameRenderer::kDeviceLost}, true, false, false, 0},
        {"not reset, reset works", {GFrameRenderer::kDeviceNotReset, 0}, true, true, false, 1},
        {"not reset, reset fails", {GFrameRenderer::kDeviceNotReset}, false, false, false, 1},
        {"not reset, still failing after reset", {GFrameRenderer::kDeviceNotReset, GFrameRenderer::kDeviceLost}, true, false,
         false, 1},
        {"no exclusive mode", {GFrameRenderer::kNoExclusiveMode}, true, false, false, 0},
        {"exclusive mode already set", {GFrameRenderer::kExclusiveModeAlreadySet}, true, false, false, 0},
        {"wrong mode goes on", {GFrameRenderer::kWrongMode}, true, true, false, 0},
        {"another failure", {-5}, true, false, false, 0},
        {"positive answer goes on", {7}, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->answers.assign(c.answers.begin(), c.answers.end());
        device->resetSucceeds = c.resetSucceeds;
        device->resets = 0;
        player->setRedraw();
        const int32_t counter = player->frameRenderer().getFrameCounter();
        EXPECT_EQ(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent), c.drawn);
        EXPECT_EQ(player->isRedrawRequested(), c.redrawAfter);
        EXPECT_EQ(device->resets, c.resets);
        EXPECT_EQ(player->frameRenderer().getFrameCounter(), counter + (c.drawn ? 1 : 0));
        EXPECT_TRUE(player->frameRenderer().wasFrameRendered());
    }
}

// After a loss the first frame is refused, the next resets the device and draws.
TEST_F(GPlayerFrame, ALostDeviceIsResetByTheNextFrame)
{
    device->answers = {GFrameRenderer::kDeviceLost, GFrameRenderer::kDeviceNotReset, 0};
    EXPECT_FALSE(player->frameRenderer().renderFrame(window, 0));
    EXPECT_TRUE(player->frameRenderer().renderFrame(window, 0));
    EXPECT_EQ(device->resets, 1);
}

// The default appearance, material and line properties come with the device and are made anew by a reset.
TEST_F(GPlayerFrame, ADeviceResetMakesNewDefaultNodes)
{
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    GBBoxTraversal before;
    player->frameRenderer().traverseNode(before, nullptr);
    ASSERT_NE(rtCast<GvAppearance>(before.defaultAppearance), nullptr);
    ASSERT_NE(rtCast<GvMaterial>(before.defaultMaterial), nullptr);
    ASSERT_NE(rtCast<GvLineProperties>(before.defaultLineProperties), nullptr);
    // Held, so that a new node cannot take the old one's address.
    const GvNodeHandle appearance(before.defaultAppearance);
    const GvNodeHandle material(before.defaultMaterial);
    const GvNodeHandle lines(before.defaultLineProperties);

    device->answers = {GFrameRenderer::kDeviceNotReset, 0};
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    ASSERT_EQ(device->resets, 1);
    GBBoxTraversal after;
    player->frameRenderer().traverseNode(after, nullptr);
    EXPECT_NE(rtCast<GvAppearance>(after.defaultAppearance), nullptr);
    EXPECT_NE(after.defaultAppearance, appearance.get());
    EXPECT_NE(rtCast<GvMaterial>(after.defaultMaterial), nullptr);
    EXPECT_NE(after.defaultMaterial, material.get());
    EXPECT_NE(rtCast<GvLineProperties>(after.defaultLineProperties), nullptr);
    EXPECT_NE(after.defaultLineProperties, lines.get());
}

TEST_F(GPlayerFrame, AFrameTheDeviceRefusedAnswersTrueWithoutANewFrame)
{
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    // The world's start sets its own clear colour.
    player->getRenderState()->setClearColor({0.25f, 0.5f, 0.75f, 1.0f});
    bool newFrame = false;
    ASSERT_TRUE(renderToMemory(newFrame));
    EXPECT_TRUE(newFrame);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_TRUE(kept->hasOffscreenTarget());
    const jpegtest::Image image = jpegtest::decode(jpeg, kept->lastJpegSize());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    const uint8_t* middle = image.at(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(middle[0], 64, 3);
    EXPECT_NEAR(middle[1], 128, 3);
    EXPECT_NEAR(middle[2], 191, 3);

    device->answers = {GFrameRenderer::kDeviceLost};
    newFrame = true;
    EXPECT_TRUE(renderToMemory(newFrame));
    EXPECT_FALSE(newFrame);

    // The browser's methods and window size are back as they were.
    EXPECT_FALSE(player->isRendering.getValue());
    EXPECT_FLOAT_EQ(player->windowSize.getValue().x, float(kWidth));
}

// Every frame fits the cameras' depth range to the world seen from the eye.
TEST_F(GPlayerFrame, EveryFrameFitsTheDepthRangeToTheWorld)
{
    auto* world = new GvScene;
    world->addChild(new BoxProbe);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    GCamera& navigation = player->getNavigationCamera();
    const double size = std::sqrt(12.0);
    for (const float z : {10.0f, 20.0f}) {
        navigation.setEyeTargetUp({0.0f, 0.0f, z}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit,
                                  0.8);
        navigation.nearDistance = 500.0;
        navigation.farDistance = 1000.0;
        ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
        EXPECT_NEAR(player->getCamera().farDistance, z + 0.7 * size, 1e-4);
        EXPECT_NEAR(player->getCamera().nearDistance, z - 0.5 * size, 1e-4);
    }
}

// Each tile of the image is one pass of the frame, and every pass walks the world.
TEST_F(GPlayerFrame, EveryPassOfTheMethodWalksTheWorld)
{
    auto* world = new GvScene;
    auto* probe = new RenderProbe;
    GvNodeHandle held(probe);
    world->addChild(probe);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    kept = player->frameRenderer().createBitmapMethod(L"pbufferWidth=32,pbufferHeight=32");
    kept->setOutputBuffer(&jpeg);
    bool newFrame = false;
    ASSERT_TRUE(renderToMemory(newFrame));
    EXPECT_TRUE(newFrame);
    EXPECT_EQ(kept->passCount(), 4);
    EXPECT_EQ(probe->renders, 4);
    EXPECT_EQ(player->beginPath.getValue(), 3);
    EXPECT_EQ(probe->browser, static_cast<GvBrowserServices*>(player.get()));
    EXPECT_TRUE(probe->boxShell);
    EXPECT_EQ(player->frameRenderer().getCurrentTraversal(), nullptr);
    EXPECT_EQ(probe->method, kept.get());
    // A plain frame draws through the plain method again.
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    ASSERT_NE(probe->method, nullptr);
    EXPECT_EQ(rtCast<GRenderBitmapMethod>(probe->method), nullptr);
}

TEST_F(GPlayerFrame, AFrameAskedForInsideAFrameIsRefused)
{
    auto* world = new GvScene;
    auto* probe = new RenderProbe;
    GvNodeHandle held(probe);
    probe->nested = player.get();
    world->addChild(probe);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    const int32_t counter = player->frameRenderer().getFrameCounter();
    EXPECT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    EXPECT_EQ(probe->nestedAnswer, 0);
    EXPECT_EQ(player->frameRenderer().getFrameCounter(), counter + 1);
    // The refusal left nothing open: the next frame draws.
    probe->nested = nullptr;
    EXPECT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
}

// The session's pass: the frame step, then a frame rendered to memory through the kept method.
TEST_F(GPlayerFrame, AFramePassEncodesTheFrameIntoMemory)
{
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    const GFrameRenderStep render = [this](GPlayer&, bool& newFrame) { return renderToMemory(newFrame); };
    player->setRedraw();
    GFramePassResult result = runFramePass(*player, {}, render);
    EXPECT_TRUE(result.stepped);
    EXPECT_TRUE(result.rendered);
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(result.newFrame);
    ASSERT_NE(jpeg, nullptr);
    const jpegtest::Image image = jpegtest::decode(jpeg, kept->lastJpegSize());
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);

    device->answers = {GFrameRenderer::kDeviceLost};
    player->setRedraw();
    result = runFramePass(*player, {}, render);
    EXPECT_TRUE(result.rendered);
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(result.newFrame);
}

// Leaving the lock lets go of the context; the next pass makes its target and reads back all the same.
TEST_F(GPlayerFrame, AFrameAfterTheLockWasLeftStillEncodes)
{
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    for (int32_t pass = 0; pass < 2; ++pass) {
        player->lock();
        player->unlock();
        bool newFrame = false;
        ASSERT_TRUE(renderToMemory(newFrame));
        EXPECT_TRUE(newFrame) << pass;
        EXPECT_TRUE(kept->hasOffscreenTarget());
    }
}

TEST_F(GPlayerFrame, RenderToBitmapRefusesOtherTypesAndFilesOutsideTheFrameFolder)
{
    std::unique_ptr<GRenderBitmapMethod> none;
    EXPECT_FALSE(player->renderToBitmap(L"frame.png", kWidth, kHeight, L"", &none, nullptr));
    EXPECT_FALSE(none);

    testsupport::TempFolder folder;
    const std::filesystem::path inside = std::filesystem::path(folder.path()) / "frame.jpg";
    // No folder named: no file at all.
    EXPECT_FALSE(player->renderToBitmap(inside.wstring().c_str(), kWidth, kHeight, L"", nullptr, nullptr));
    player->frameRenderer().setFrameFolder(GString(std::filesystem::path(folder.path()).wstring().c_str()));
    const std::wstring escaping = (std::filesystem::path(folder.path()) / ".." / "frame.jpg").wstring();
    EXPECT_FALSE(player->renderToBitmap(escaping.c_str(), kWidth, kHeight, L"", nullptr, nullptr));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path()).parent_path() / "frame.jpg"));

    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
    bool newFrame = false;
    EXPECT_TRUE(player->renderToBitmap(inside.wstring().c_str(), kWidth, kHeight, L"quality=90", nullptr,
                                       &newFrame));
    EXPECT_TRUE(newFrame);
    EXPECT_TRUE(std::filesystem::exists(inside));
    // The intermediate bitmap does not stay behind.
    EXPECT_FALSE(std::filesystem::exists(inside.wstring() + L".bmp"));
}

TEST_F(GPlayerFrame, OnOpenGLScreenshotsAreBmpDataUrls)
{
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    GString url;
    ASSERT_TRUE(player->frameRenderer().takeScreenshot(url));
    const std::wstring text = url.text();
    const std::wstring prefix = L"data:image/bmp;base64,";
    ASSERT_EQ(text.rfind(prefix, 0), 0u);
    // "Qk" is the encoded "BM" of the file header.
    EXPECT_EQ(text.substr(prefix.size(), 2), L"Qk");
    EXPECT_EQ((text.size() - prefix.size()) % 4, 0u);

}

TEST_F(GPlayerFrame, ThumbnailsScaleTheBackBufferWithinTheFrameSizeLimit)
{
    ASSERT_TRUE(player->frameRenderer().renderFrame(window, GPlayer::kFrameNoPresent));
    const auto entry = [](const GvMFString& list, int32_t i) { return std::wstring(list[i].text()); };
    GvMFString list;
    ASSERT_TRUE(player->frameRenderer().makeThumbnail(nullptr, list));
    ASSERT_EQ(list.getCount(), 8);
    EXPECT_EQ(entry(list, 0), L"original");
    EXPECT_EQ(entry(list, 1).rfind(L"data:image/jpeg;base64,/9j/", 0), 0u);
    EXPECT_EQ(entry(list, 2), L"thumbnail");
    EXPECT_EQ(entry(list, 3).rfind(L"data:image/jpeg;base64,/9j/", 0), 0u);
    EXPECT_EQ(entry(list, 4), L"width");
    EXPECT_EQ(entry(list, 5), std::to_wstring(kWidth));
    EXPECT_EQ(entry(list, 6), L"height");
    EXPECT_EQ(entry(list, 7), std::to_wstring(kHeight));

    // Another format comes as BMP; a thumbnail past the frame-size limit is refused and leaves its entry empty.
    GvMFString parameters;
    const wchar_t* bmp[] = {L"format=bmp", L"thumbnailWidth=8", L"thumbnailHeight=0"};
    parameters.setValues(3, bmp);
    ASSERT_TRUE(player->frameRenderer().makeThumbnail(&parameters, list));
    EXPECT_EQ(entry(list, 3).rfind(L"data:image/bmp;base64,Qk", 0), 0u);
    // 8 x 6 pixels: 54 header bytes and 192 of pixels, 328 Base64 digits.
    EXPECT_EQ(entry(list, 3).size(), std::wstring(L"data:image/bmp;base64,").size() + 328);
    player->frameRenderer().imageSizeLimit.width = 100;
    const wchar_t* wide[] = {L"thumbnailWidth=101"};
    parameters.setValues(1, wide);
    EXPECT_FALSE(player->frameRenderer().makeThumbnail(&parameters, list));
    EXPECT_EQ(entry(list, 0), L"original");
    EXPECT_EQ(entry(list, 2), L"thumbnail");
    EXPECT_TRUE(entry(list, 3).empty());
}

TEST_F(GPlayerFrame, RenderModesByName)
{
    EXPECT_EQ(player->frameRenderer().setRenderModeByName(L"HiddenLine"), 9);
    EXPECT_EQ(player->options().renderMode, 9);
    EXPECT_EQ(player->frameRenderer().setRenderModeByName(L"transparent"), 8);
    GRenderState* state = player->getRenderState();
    EXPECT_FLOAT_EQ(state->globalAlpha(), 0.5f);
    EXPECT_EQ(player->frameRenderer().transparentMode(), 1);
    // Solid keeps the transparent mode's alpha; any other mode restores it.
    EXPECT_EQ(player->frameRenderer().setRenderModeByName(L"solid"), 3);
    EXPECT_FLOAT_EQ(state->globalAlpha(), 0.5f);
    EXPECT_TRUE(state->blending || state->blendingRequested);
    player->clearRedraw();
    EXPECT_EQ(player->frameRenderer().setRenderModeByName(L"no such mode"), -1);
    EXPECT_FLOAT_EQ(state->globalAlpha(), 1.0f);
    EXPECT_EQ(player->frameRenderer().transparentMode(), 0);
    EXPECT_TRUE(player->isRedrawRequested());
}

TEST(GPlayerFrameNoDevice, WithoutADeviceNothingRendersAndTheRedrawRequestStays)
{
    GPlayerHandle player = GPlayer::create();
    player->setRedraw();
    EXPECT_FALSE(player->frameRenderer().renderFrame(RECT{0, 0, 8, 8}, 0));
    EXPECT_TRUE(player->isRedrawRequested());
    GString url;
    EXPECT_FALSE(player->frameRenderer().takeScreenshot(url));
    EXPECT_EQ(player->frameRenderer().setRenderModeByName(L"wireframe"), 0);
    player->shutdown();
}

}  // namespace

// A kept method may outlive its browser: the shutdown lets go of the pixel buffer the method holds, whether
// the method goes after the shutdown or after the browser itself.
TEST(GPlayerKeptMethod, MayGoAfterTheBrowser)
{
    for (const bool destroyBrowser : {false, true}) {
        SCOPED_TRACE(destroyBrowser ? "after the browser" : "after the shutdown");
        std::unique_ptr<GRenderBitmapMethod> kept;
        uint8_t* jpeg = nullptr;
        {
            const GPlayerHandle player = GPlayer::create();
            ASSERT_EQ(player->createDevice(GDeviceDescription{}, nullptr), 0);
            ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, true, true), 0);
            kept = player->frameRenderer().createBitmapMethod(L"");
            kept->setOutputBuffer(&jpeg);
            bool newFrame = false;
            ASSERT_TRUE(player->renderToBitmap(L"frame.jpg", kWidth, kHeight, L"", &kept, &newFrame));
            EXPECT_TRUE(newFrame);
            ASSERT_TRUE(kept->hasOffscreenTarget());
            if (!destroyBrowser) {
                player->shutdown();
                kept.reset();
            }
        }
        kept.reset();
        std::free(jpeg);
    }
}
