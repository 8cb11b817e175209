/*
 * Draws a lit red triangle through the bitmap render method and checks the JPEG it hands back. A
 * window supplies the device context and render state, and the shell fixture adds viewport, light,
 * material and a one-node scene. The helper render() takes a method through begin, view context,
 * camera and frame in that order, then decodes the bytes. One test checks the size and colours of
 * a whole pass, the other compares a pass split into tiles with it.
 */
#include "traversal/GRenderBitmapMethod.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "GlDrawTestSupport.h"
#include "geometry/GShell.h"
#include "geometry/GShellDrawView.h"
#include "geometry/ShellTestSupport.h"
#include "device/opengl/GOpenglDeviceWGL.h"
#include "device/opengl/GglPBufferTarget.h"
#include "device/opengl/GglRenderState.h"
#include "platform/win32/Window.h"
#include "support/JpegDecode.h"
#include "traversal/GglRenderTraversal.h"

namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

// Draws its shell through the render state when the render traversal visits it.
class ShellProbe : public GvNode {
    RT_DECLARE_TYPE(ShellProbe);

    int32_t doRender(GTraversal& traversal) override
    {
        // The cast is unchecked, so the node relies on being visited by a GglRenderTraversal,
        // which is what render() passes in.
        auto& render = static_cast<GglRenderTraversal&>(traversal);
        GShellDrawView view(*shell);
        return render.renderState->drawShell(render, view);
    }

    GShell* shell = nullptr;
};

RT_DEFINE_TYPE(ShellProbe, GvNode)

// The browser's off-screen frame: a device on a hidden view with its context on a pixel buffer.
struct GlBitmapFrame : ::testing::Test {
    void SetUp() override
    {
        ASSERT_NE(window, nullptr);
        state = device.getRenderState();
        ASSERT_NE(state, nullptr);
        ASSERT_GT(device.setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true), 0);
        state->backBufferWidth = kWidth;
        state->backBufferHeight = kHeight;
        ASSERT_TRUE(state->initCapabilities());
    }
    void TearDown() override { device.releaseCurrent(); }
    ~GlBitmapFrame() override { DestroyWindow(window); }

    // Members are initialised in the order they are declared, so the window must stand before
    // device, whose initialiser takes the window's device context. Both exist before SetUp runs.
    HWND window = CreateWindowExW(0, L"TestView", L"View", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, nullptr, nullptr);
    GOpenglDeviceWGL device{GetDC(window)};
    GglRenderState* state = nullptr;
};

// The lit red triangle of the shell tests on a dark blue clear colour.
struct GlShellFrame : GlBitmapFrame {
    void SetUp() override
    {
        GlBitmapFrame::SetUp();
        state->setViewport(0, 0, kWidth, kHeight);
        state->setClearColor({0.0f, 0.0f, 0.5f, 1.0f});
        state->setLightingAllowed(true);
        state->setRenderMode(6);
        state->setDirectionalLight(light, 0, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f});
        state->enableLight(0, light);
        state->setMaterial(material, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
                           {0.0f, 0.0f, 0.0f}, 1.0f, 0.0f, false);
        // The probe holds a plain pointer, so triangle keeps the shell alive. Being declared
        // before scene, it is also destroyed after it.
        scene->shell = triangle.get();
    }

    // One frame of the scene through method, decoded.
    jpegtest::Image render(GRenderBitmapMethod& method)
    {
        uint8_t* buffer = nullptr;
        method.setOutputBuffer(&buffer);
        EXPECT_EQ(method.begin(L"frame.jpg.bmp", kWidth, kHeight, 0, 0, kWidth, kHeight, state), 0);
        GglRenderTraversal traversal(state);
        GCamera camera = gltest::frontCamera();
        method.setViewContext(traversal, &camera);
        method.setupCamera(traversal, camera);
        method.renderFrame(traversal, *scene);
        EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(method.wroteImage());
        jpegtest::Image image;
        if (buffer)
            image = jpegtest::decode(buffer, method.lastJpegSize());
        // The method allocates the buffer and the caller owns it, so it is freed once decoded. A
        // buffer still null passes through free without effect.
        std::free(buffer);
        return image;
    }

    GLightHandle light;
    GMaterialHandle material;
    shelltest::HeldShell triangle =
        shelltest::makeShell({{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}}, {3, 0, 1, 2});
    shelltest::Held<ShellProbe> scene;
};

TEST_F(GlShellFrame, AShellFrameDecodesAsAJpegOfTheWindowSizeWithTheShellAtItsCentre)
{
    GRenderBitmapMethod method;
    const jpegtest::Image image = render(method);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    const uint8_t* centre = image.at(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre[0], 150);
    EXPECT_LT(centre[2], 60);
    const uint8_t* corner = image.at(2, 2);
    EXPECT_LT(corner[0], 20);
    // The clear colour's blue of 0.5 is 127.5 out of 255, hence 128; the margin of 10 leaves room
    // for JPEG loss.
    EXPECT_NEAR(corner[2], 128, 10);
}

// Tiles of a small pixel buffer, each with its part of the view, give the picture of one whole pass.
TEST_F(GlShellFrame, TilesOfAPixelBufferAddUpToTheWholeFrame)
{
    GRenderBitmapMethod whole;
    const jpegtest::Image expected = render(whole);
    ASSERT_TRUE(expected.ok);

    GRenderBitmapMethod tiled;
    tiled.pbufferWidth = 32;
    tiled.pbufferHeight = 32;
    tiled.setOffscreenTarget(std::make_unique<GglPBufferTarget>(*state));
    const jpegtest::Image image = render(tiled);
    ASSERT_TRUE(tiled.hasOffscreenTarget());
    // Tiles of 32 by 32 over 96 by 64 pixels make 3 columns and 2 rows, so 6 passes.
    EXPECT_EQ(tiled.passCount(), 6);
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    // The limit is on the mean difference per colour byte: 96 * 64 * 3 gives 18432 bytes, so the
    // sum must stay under 73728. Single bytes may differ more, as both pictures went through lossy
    // encoding.
    int64_t difference = 0;
    for (size_t i = 0; i < image.rgb.size(); ++i)
        difference += std::abs(int32_t(image.rgb[i]) - int32_t(expected.rgb[i]));
    EXPECT_LT(double(difference) / double(image.rgb.size()), 4.0);
    // Drawing went back to the window.
    EXPECT_EQ(wglGetCurrentDC(), device.drawingDc());
}

}  // namespace
