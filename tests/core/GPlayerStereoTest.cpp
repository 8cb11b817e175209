#include "core/GPlayerStereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/GFrameRenderer.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "device/opengl/GglRenderState.h"
#include "support/WorldPlayer.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderMethodStereo.h"
#include "traversal/GRenderState.h"

namespace {

using testsupport::Level;

struct GPlayerStereoTest : testsupport::WorldPlayer {
    void SetUp() override { player->setReporter(&reporter); }
    GPlayerStereo& stereo() { return player->stereo(); }
};

TEST_F(GPlayerStereoTest, NamesLookUpByCodeAndByExactName)
{
    EXPECT_STREQ(codeTableLookup(stereoModeNames(), 3), L"SPLIT-HORIZONTAL");
    EXPECT_EQ(codeTableFind(stereoModeNames(), L"SIDE-BY-SIDE"), 3);
    EXPECT_EQ(codeTableFind(stereoModeNames(), L"NONE"), 0);
    EXPECT_EQ(codeTableFind(stereoModeNames(), L"red-blue"), -1);
    EXPECT_EQ(codeTableLookup(stereoModeNames(), 25), nullptr);
    EXPECT_STREQ(codeTableLookup(stereoModeNames(), 36), L"OCULUS_RIFT");
}

TEST_F(GPlayerStereoTest, ComposedModesAreAcceptedOthersRefused)
{
    ASSERT_TRUE(stereo().setStereoMode(8));
    GRenderMethodStereo* method = stereo().stereoMethod();
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->mode(), 8);
    EXPECT_EQ(player->frameRenderer().stereoMethod(), method);
    stereo().stereoMonitor = 2;

    // Quad buffers need a second back buffer no device here has.
    EXPECT_FALSE(stereo().setStereoMode(2));
    EXPECT_EQ(reporter.count(Level::Warning, L"Stereo Mode not supported: QUAD"), 1u);
    EXPECT_EQ(stereo().stereoMethod(), method);
    EXPECT_EQ(stereo().stereoMode, 8);
    EXPECT_EQ(stereo().stereoMonitor, 2);
    // A code without a name is reported with an empty one.
    EXPECT_FALSE(stereo().setStereoMode(37));
    EXPECT_TRUE(anyText(reporter.warnings(), L"Stereo Mode not supported: \n"));
    ASSERT_TRUE(stereo().setStereoMode(3));
    EXPECT_EQ(stereo().stereoMethod()->mode(), 3);
    ASSERT_TRUE(stereo().setStereoMode(8));
    method = stereo().stereoMethod();

    // The same mode again makes a new method, as does switching stereo off and on in mode 8.
    method->setScale(0.5f, 0.5f);
    ASSERT_TRUE(stereo().setStereoMode(8));
    EXPECT_EQ(stereo().stereoMethod()->scaleX(), 1.0f);
    EXPECT_EQ(stereo().stereoMonitor, -1);
    stereo().stereoMethod()->setScale(0.5f, 0.5f);
    stereo().setStereoEnabled(false);
    EXPECT_TRUE(stereo().stereoEnabled);
    ASSERT_NE(stereo().stereoMethod(), nullptr);
    EXPECT_EQ(stereo().stereoMethod()->scaleX(), 1.0f);

    ASSERT_TRUE(stereo().setStereoMode(0));
    EXPECT_EQ(stereo().stereoMethod(), nullptr);
    EXPECT_EQ(player->frameRenderer().stereoMethod(), nullptr);
    EXPECT_FALSE(stereo().stereoEnabled);
}

TEST_F(GPlayerStereoTest, MonoWithoutAMethodOnlyResetsTheMembers)
{
    stereo().stereoMonitor = 1;
    player->clearRedraw();
    ASSERT_TRUE(stereo().setStereoMode(0));
    EXPECT_EQ(stereo().stereoMonitor, -1);
    EXPECT_EQ(stereo().stereoMode, 0);
    EXPECT_FALSE(stereo().stereoEnabled);
    EXPECT_TRUE(player->isRedrawRequested());
    EXPECT_EQ(stereo().stereoMethod(), nullptr);
}

TEST_F(GPlayerStereoTest, EyeAndFocusReachTheNavigationCamera)
{
    EXPECT_FLOAT_EQ(stereo().setEyeSeparation(0.1f), 0.1f);
    EXPECT_DOUBLE_EQ(player->getNavigationCamera().eyeDistance, 0.1f);
    EXPECT_FLOAT_EQ(stereo().setEyeSeparationVertical(0.02f), 0.02f);
    EXPECT_DOUBLE_EQ(player->getNavigationCamera().eyeVertDistance, 0.02f);
    EXPECT_TRUE(player->setOption(L"stereoSeparation", L"0.07"));
    EXPECT_FLOAT_EQ(stereo().eyeSeparation, 0.07f);

    GCamera& camera = player->getNavigationCamera();
    camera.eye = {0, 0, 10};
    camera.target = {0, 0, 0};
    camera.up = {0, 1, 0};
    EXPECT_FLOAT_EQ(stereo().getStereoFocalDistance(), 10.0f);
    EXPECT_NEAR(stereo().setStereoFocalDistance(4.0f), 4.0f, 1e-4f);
    EXPECT_FALSE(camera.focusSet);
    // A distance of zero would leave the camera without a direction.
    EXPECT_NEAR(stereo().setStereoFocalDistance(0.0f), 4.0f, 1e-4f);

    EXPECT_EQ(stereo().getStereoProjectionMode(), 3);
    EXPECT_EQ(stereo().setStereoProjectionMode(1), 3);
    EXPECT_FLOAT_EQ(stereo().getStereoFactor(), 1.0f);
    EXPECT_FALSE(stereo().redrawStereo());
}

TEST_F(GPlayerStereoTest, StereoOptionsTakeModeNames)
{
    EXPECT_TRUE(player->setOption(L"stereoMode", L"RED-BLUE"));
    EXPECT_EQ(stereo().stereoMode, 8);
    // A known name answers what the mode change answers; an unknown one is refused.
    EXPECT_FALSE(player->setOption(L"stereoMode", L"QUAD"));
    EXPECT_EQ(stereo().stereoMode, 8);
    EXPECT_FALSE(player->setOption(L"stereoMode", L"tile_3x3"));
    EXPECT_TRUE(player->setOption(L"stereoMode", L"MONO"));
    EXPECT_EQ(stereo().stereoMethod(), nullptr);
}

// Rendering through the red-blue method: the left eye writes red, the right eye green and blue.
TEST_F(GPlayerStereoTest, RedBlueFramesDrawBothEyesAndRedrawComposes)
{
    ASSERT_TRUE(attachDevice(64, 48));
    ASSERT_TRUE(load("Viewpoint { position 0 0 5 }\n"
                     "Shape { appearance Appearance { material Material { emissiveColor 1 1 1 } }\n"
                     "        geometry Box { size 2 2 2 } }\n"));
    ASSERT_TRUE(stereo().setStereoMode(8));
    ASSERT_TRUE(frames());
    EXPECT_EQ(centre() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(player->getRenderState()->colorWriteMask, 15u);
    EXPECT_TRUE(stereo().redrawStereo());
    // Pointer positions go through the method: red-blue views cover the window, y counted from the top.
    Point3<float> normalized;
    player->windowToNormalized({63.0f, 0.0f, 0.0f}, normalized);
    EXPECT_FLOAT_EQ(normalized.x, 1.0f);
    EXPECT_FLOAT_EQ(normalized.y, 1.0f);
    EXPECT_EQ(stereo().setStereoProjectionMode(3), 3);
    EXPECT_EQ(stereo().getStereoProjectionMode(), 3);
}

// A resize keeps both eyes of the red-blue method on the whole new frame; the split mode halves the viewport.
TEST_F(GPlayerStereoTest, ResizedStereoFramesFillTheNewSize)
{
    ASSERT_TRUE(attachDevice(64, 48));
    ASSERT_TRUE(load("Viewpoint { position 0 0 1.5 }\n"
                     "Shape { appearance Appearance { material Material { emissiveColor 1 1 1 } }\n"
                     "        geometry Box { size 2 2 2 } }\n"));
    ASSERT_TRUE(stereo().setStereoMode(8));
    ASSERT_TRUE(frames());
    player->setWindowSize(96, 64);
    ASSERT_TRUE(player->frameRenderer().renderFrame(RECT{0, 0, 96, 64}, GPlayer::kFrameNoPresent));
    for (const auto& [x, y] : {std::pair{0, 0}, {95, 0}, {0, 63}, {95, 63}, {80, 56}})
        EXPECT_EQ(pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << ", " << y;

    GRenderState* state = player->getRenderState();
    state->viewportMode = GRenderState::kViewportSplit;
    player->setWindowSize(800, 600);
    int32_t x = -1;
    int32_t y = -1;
    int32_t width = 0;
    int32_t height = 0;
    state->getViewport(x, y, width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    state->viewportMode = 0;
}

// A ViewVolume's centre moves the window off the view axis: the box in front of the eye leaves the centre.
TEST_F(GPlayerStereoTest, ViewVolumeCentreMovesTheProjectionWindow)
{
    ASSERT_TRUE(attachDevice(64, 48));
    const auto boxColumns = [this](const char* center) {
        std::string world = "ViewVolume { position 0 0 5 center " + std::string(center) + " }\n"
                            "Shape { appearance Appearance { material Material { emissiveColor 1 1 1 } }\n"
                            "        geometry Box { size 1 1 1 } }\n";
        EXPECT_TRUE(load(world));
        EXPECT_TRUE(frames());
        std::pair<int32_t, int32_t> columns{-1, -1};
        for (int32_t x = 0; x < 64; ++x) {
            if ((pixel(x, 24) & 0xFF) > 128) {
                if (columns.first < 0)
                    columns.first = x;
                columns.second = x;
            }
        }
        return columns;
    };
    const auto centred = boxColumns("0 0");
    ASSERT_GE(centred.first, 0);
    EXPECT_NEAR(centred.first + centred.second, 63, 2);
    const auto moved = boxColumns("0.5 0");
    ASSERT_GE(moved.first, 0);
    EXPECT_LT(moved.first + moved.second, 63 - 4);
}

// Culling and picking use the moved window too: a box only the moved window sees is drawn, and a pick
// finds the box where it is drawn, not where an unmoved window would show it.
TEST_F(GPlayerStereoTest, ViewVolumeCentreMovesCullingAndPicking)
{
    ASSERT_TRUE(attachDevice(64, 48));
    ASSERT_TRUE(load("ViewVolume { position 0 0 5 center 2 0 }\n"
                     "Group { children [ TouchSensor { }\n"
                     "  Shape { appearance Appearance { material Material { emissiveColor 1 1 1 } }\n"
                     "          geometry Box { size 1 1 1 } } ] }\n"
                     "Transform { translation 2.85 0 0 children Shape {\n"
                     "  appearance Appearance { material Material { emissiveColor 0 1 0 } }\n"
                     "  geometry Box { size 0.5 0.5 0.5 } } }\n"));
    ASSERT_TRUE(frames());
    std::vector<int32_t> white;
    std::vector<int32_t> green;
    for (int32_t x = 0; x < 64; ++x) {
        const uint32_t value = pixel(x, 24) & 0xFFFFFF;
        if (value == 0xFFFFFF)
            white.push_back(x);
        else if (value == 0x00FF00)
            green.push_back(x);
    }
    ASSERT_FALSE(white.empty());
    EXPECT_FALSE(green.empty()) << "the box right of the unmoved window was culled";
    Point3<float> boxCentre;
    player->windowToNormalized({(white.front() + white.back()) * 0.5f, 24.0f, 0.0f}, boxCentre);
    ASSERT_LT(boxCentre.x, -0.1f) << ::testing::PrintToString(white) << ::testing::PrintToString(green);
    EXPECT_NE(player->pickAtPoint(boxCentre.x, 0.0f, 1), 0u);
    EXPECT_NE(player->picker().lastHit(), nullptr);
    EXPECT_EQ(player->pickAtPoint(0.0f, 0.0f, 1), 0u);
}

// The browser offers red-blue only; these modes are driven through a method of the test's own.
struct GPlayerStereoMethodTest : GPlayerStereoTest {
    void TearDown() override
    {
        player->frameRenderer().setStereoMethod(nullptr);
        GPlayerStereoTest::TearDown();
    }
    bool loadBox()
    {
        return load("Viewpoint { position 0 0 5 }\n"
                    "Shape { appearance Appearance { material Material { emissiveColor 1 1 1 } }\n"
                    "        geometry Box { size 2 2 2 } }\n");
    }
    GglRenderState& glState() { return *static_cast<GglRenderState*>(player->getRenderState()); }
    GRenderMethodStereo method;
};

// Stencil interlace: odd columns take the left eye, even ones the right, by a pattern drawn once.
TEST_F(GPlayerStereoMethodTest, StencilInterlaceDrawsTheColumnPattern)
{
    ASSERT_TRUE(attachDevice(64, 48, 8));
    ASSERT_TRUE(loadBox());
    method.setMode(player->getRenderState(), 11);
    player->frameRenderer().setStereoMethod(&method);
    ASSERT_TRUE(frames());
    EXPECT_FALSE(method.stencilPatternDirty);
    std::vector<uint8_t> stencil(64 * 48, 0xFF);
    glState().glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glState().glReadPixels(0, 0, 64, 48, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {31, 24}, {32, 24}, {63, 47}})
        EXPECT_EQ(stencil[static_cast<size_t>(y) * 64 + x], x & 1) << x << ", " << y;
    // Both eyes together cover every column: the box stays whole.
    EXPECT_EQ(pixel(31, 24) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(pixel(32, 24) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FALSE(player->getRenderState()->stencilTest);
}

// The interlace pattern is drawn again for a new window size: the added columns alternate too.
TEST_F(GPlayerStereoMethodTest, StencilInterlaceFollowsAResize)
{
    ASSERT_TRUE(attachDevice(64, 48, 8));
    ASSERT_TRUE(loadBox());
    method.setMode(player->getRenderState(), 11);
    player->frameRenderer().setStereoMethod(&method);
    ASSERT_TRUE(frames());
    player->setWindowSize(96, 64);
    EXPECT_TRUE(method.stencilPatternDirty);
    ASSERT_TRUE(player->frameRenderer().renderFrame(RECT{0, 0, 96, 64}, GPlayer::kFrameNoPresent));
    std::vector<uint8_t> stencil(96 * 64, 0xFF);
    glState().glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glState().glReadPixels(0, 0, 96, 64, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    for (const auto& [x, y] : {std::pair{0, 0}, {80, 10}, {81, 10}, {94, 63}, {95, 63}})
        EXPECT_EQ(stencil[static_cast<size_t>(y) * 96 + x], x & 1) << x << ", " << y;
}

// Image plus depth: the left half is the picture, the right half its depth as display values.
TEST_F(GPlayerStereoMethodTest, ImagePlusDepthDrawsTheDepthHalf)
{
    ASSERT_TRUE(attachDevice(64, 48));
    // A sphere, so that the measured range is not one flat face's single depth.
    ASSERT_TRUE(load("Viewpoint { position 0 0 5 }\n"
                     "Shape { appearance Appearance { material Material { emissiveColor 1 1 1 } }\n"
                     "        geometry Sphere { radius 1.2 } }\n"));
    method.setMode(player->getRenderState(), 28);
    method.autoDepthRange = true;
    player->frameRenderer().setStereoMethod(&method);
    ASSERT_TRUE(frames());
    const auto expectedGrey = [this](int32_t x, int32_t y) {
        float depth = -1.0f;
        EXPECT_TRUE(player->getRenderState()->readDepth(x, y, 1, 1, &depth));
        return std::lround(std::clamp(GRenderMethodStereo::depthToDisplay(depth), 0.0f, 1.0f) * 255.0f);
    };
    // The sphere fills the left half's centre; its depth is below the background's.
    EXPECT_EQ(pixel(16, 24) & 0xFFFFFF, 0xFFFFFFu);
    const long boxGrey = expectedGrey(16, 24);
    const long backgroundGrey = expectedGrey(1, 1);
    EXPECT_GT(boxGrey, backgroundGrey);
    for (const auto& [x, y, grey] : {std::tuple{48, 24, boxGrey}, {33, 1, backgroundGrey}}) {
        const uint32_t value = pixel(x, y);
        for (const int32_t shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<long>((value >> shift) & 0xFF), grey, 2) << x << ", " << y;
    }
    EXPECT_TRUE(method.depthRangeValid);
    EXPECT_LT(method.minDepth, method.maxDepth);
    // The display's header in the top row's blue: its first byte F1 on the even pixels, the odd ones clear.
    for (const auto& [x, blue] : {std::pair{0, 0xFF}, {1, 0}, {2, 0xFF}, {8, 0}, {14, 0xFF}, {16, 0}})
        EXPECT_EQ(pixel(x, 47) & 0xFF, static_cast<uint32_t>(blue)) << x;
}

// Each eye where the mode puts it, on both back ends. The world's left eye sees red, every other view green
// (a side-by-side texture on a face that fills the frame).
struct GPlayerStereoFrameTest : GPlayerStereoTest, ::testing::WithParamInterface<int32_t> {
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 48;
    static constexpr const char* kEyesWorld =
        "Viewpoint { position 0 0 3 }\n"
        "Shape { appearance Appearance { texture StereoTexture {\n"
        "  type \"SPLIT-HORIZONTAL\" viewMap [0 0 1 1 1 1 1 1 1]\n"
        "  texture PixelTexture { repeatS FALSE repeatT FALSE image 8 1 3\n"
        "    0xFF0000 0xFF0000 0xFF0000 0xFF0000 0x00FF00 0x00FF00 0x00FF00 0x00FF00 } } }\n"
        "  geometry Box { size 6 6 0.1 } }\n";
    // The frame's pixel with y counted from the top row.
    uint32_t fromTop(int32_t x, int32_t y)
    {
        return pixel(x, GetParam() == GPlayer::kDeviceOpenGL ? kHeight - 1 - y : y) & 0xFFFFFF;
    }
};

TEST_P(GPlayerStereoFrameTest, EachEyeShowsWhereTheModePutsIt)
{
    ASSERT_TRUE(createDevice(kWidth, kHeight, GetParam()));
    ASSERT_TRUE(load(kEyesWorld));
    constexpr uint32_t left = 0xFF0000;
    constexpr uint32_t right = 0x00FF00;
    constexpr uint32_t both = 0xFFFF00;
    constexpr uint32_t none = 0x000000;
    struct Probe {
        int32_t x;
        int32_t y;
        uint32_t colour;
    };
    struct Case {
        const wchar_t* mode;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {L"SIDE-BY-SIDE", {{16, 24, left}, {48, 24, right}}},
        {L"ABOVE-BELOW", {{32, 36, left}, {32, 12, right}}},
        {L"TILE_3x3", {{10, 8, left}, {32, 24, right}, {53, 40, right}}},
        {L"RED-BLUE", {{32, 24, both}}},
        {L"RED-BLUE_MT", {{32, 24, both}}},
        {L"ANAGLYPH", {{32, 24, both}}},
        // Columns, rows and a checkerboard from the top-left pixel.
        {L"SEEREAL_MT", {{30, 24, left}, {31, 24, right}}},
        {L"INTERLACED-VERTICAL", {{32, 0, left}, {32, 1, right}, {32, 46, left}}},
        {L"DLP-3D", {{30, 20, left}, {31, 20, right}, {30, 21, right}}},
        // The eyes take turns sub-pixel by sub-pixel: red and blue of an even pixel are the left eye's.
        {L"SHARP3D", {{30, 24, both}, {31, 24, none}}},
        // Five views one sub-pixel apart, a row further down one sub-pixel on.
        {L"TECHXPERT", {{0, 0, both}, {1, 0, right}, {0, 4, none}, {5, 0, both}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode, c.mode + std::wcslen(c.mode)));
        ASSERT_TRUE(player->setOption(L"stereoMode", c.mode));
        ASSERT_NE(stereo().stereoMethod(), nullptr);
        ASSERT_TRUE(frames());
        for (const Probe& probe : c.probes) {
            const uint32_t value = fromTop(probe.x, probe.y);
            for (const int32_t shift : {0, 8, 16})
                EXPECT_NEAR(static_cast<int32_t>((value >> shift) & 0xFF),
                            static_cast<int32_t>((probe.colour >> shift) & 0xFF), 8)
                    << probe.x << ", " << probe.y << std::hex << ": " << value;
        }
    }
    EXPECT_TRUE(reporter.texts(Level::Warning).empty());
}

// The modes that draw beside the colour: the stencil interlace (odd columns the left eye's, on a device with
// a stencil) and image plus depth (the header's first byte, F1, in the top row's blue on the even pixels,
// and in the right half each pixel's depth as the display's grey, under the device's own near and far).
TEST_P(GPlayerStereoFrameTest, StencilAndDepthModesDrawOnBothBackEnds)
{
    if (GetParam() == GPlayer::kDeviceOpenGL)
        ASSERT_TRUE(attachDevice(kWidth, kHeight, 8));
    else
        ASSERT_TRUE(createDevice(kWidth, kHeight, GetParam()));
    ASSERT_TRUE(load(kEyesWorld));
    ASSERT_TRUE(player->setOption(L"stereoMode", L"SEEREAL"));
    ASSERT_TRUE(frames());
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {30, 24}, {31, 24}, {62, 47}, {63, 47}})
        EXPECT_EQ(fromTop(x, y), (x & 1) != 0 ? 0xFF0000u : 0x00FF00u) << x << ", " << y;

    // A face 3 units before the eye, far enough for the far plane to leave it a grey well above black.
    ASSERT_TRUE(load("Viewpoint { position 0 0 3 }\n"
                     "Shape { appearance Appearance { material Material { emissiveColor 1 1 1 } }\n"
                     "        geometry Box { size 6 6 0.1 } }\n"
                     "Transform { translation 0 0 -200 children Shape { geometry Box { size 0.1 0.1 0.1 } } }\n"));
    ASSERT_TRUE(player->setOption(L"stereoMode", L"IMAGE-DEPTH"));
    ASSERT_TRUE(frames());
    EXPECT_EQ(fromTop(16, 24), 0xFFFFFFu);
    for (const auto& [x, colour] : {std::pair{0, 0xFFFFFFu}, {1, 0xFFFF00u}, {6, 0xFFFFFFu}, {8, 0xFFFF00u}})
        EXPECT_EQ(fromTop(x, 0), colour) << x;
    const GRenderMethodStereo& method = *stereo().stereoMethod();
    const double n = method.nearClip;
    const double f = method.farClip;
    const double distance = 3.0 - 0.05;
    const auto depth = static_cast<float>(f * (distance - n) / (distance * (f - n)));
    const uint32_t grey = fromTop(48, 24);
    EXPECT_EQ(grey, (grey & 0xFF) * 0x010101u) << std::hex << grey;
    EXPECT_NEAR(static_cast<double>(grey & 0xFF),
                static_cast<double>(std::lround(GRenderMethodStereo::depthToDisplay(depth) * 255.0f)), 3.0)
        << n << " " << f;
    EXPECT_EQ(fromTop(60, 40), grey);
    EXPECT_TRUE(reporter.texts(Level::Warning).empty());
}

// Without a stencil for its pattern (an OpenGL frame made with none) the stencil interlace draws the left
// view alone and says so once, instead of drawing both views over each other.
TEST_P(GPlayerStereoFrameTest, TheStencilInterlaceWithoutAStencilDrawsTheLeftViewAlone)
{
    const bool openGL = GetParam() == GPlayer::kDeviceOpenGL;
    ASSERT_TRUE(openGL ? attachDevice(kWidth, kHeight, 0) : createDevice(kWidth, kHeight, GetParam()));
    ASSERT_TRUE(load(kEyesWorld));
    ASSERT_TRUE(player->setOption(L"stereoMode", L"SEEREAL"));
    ASSERT_TRUE(frames());
    ASSERT_TRUE(frames());
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {30, 24}, {31, 24}})
        EXPECT_EQ(fromTop(x, y), !openGL && (x & 1) == 0 ? 0x00FF00u : 0xFF0000u) << x << ", " << y;
    EXPECT_EQ(reporter.texts(Level::Warning).size(), openGL ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, GPlayerStereoFrameTest,
                         ::testing::Values(GPlayer::kDeviceOpenGL, GPlayer::kDeviceDirect3D9));

}  // namespace
