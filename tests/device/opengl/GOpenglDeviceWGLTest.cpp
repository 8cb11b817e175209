#include "device/opengl/GOpenglDeviceWGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "device/opengl/GglRenderState.h"
#include "platform/win32/Window.h"
#include "support/TempFolder.h"

namespace {

// A hidden window whose DC is the browser's DC of the tests.
class HiddenWindow {
public:
    HiddenWindow()
        : window_(CreateWindowExW(0, L"TestView", L"View", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr,
                                  nullptr, nullptr))
    {
    }
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;
    ~HiddenWindow() { DestroyWindow(window_); }
    HDC dc() const { return GetDC(window_); }

private:
    HWND window_;
};

// The browser's set-up of an off-screen device: 24 depth bits, no alpha, stencil or samples.
int32_t setupOffscreen(GOpenglDeviceWGL& device, int32_t width, int32_t height, int32_t samples = 0)
{
    return device.setupContext(width, height, false, true, 0, 24, 0, 0, samples, 0, true);
}

void clearTo(GglRenderState& gl, float red, float green, float blue)
{
    gl.glClearColor(red, green, blue, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
}

struct DeviceFixture : ::testing::Test {
    void TearDown() override { wglMakeCurrent(nullptr, nullptr); }
    HiddenWindow view;
};

using GOpenglDeviceWGLTest = DeviceFixture;

}  // namespace

TEST_F(GOpenglDeviceWGLTest, OffscreenSetupDrawsIntoAPixelBufferAndInitializes)
{
    GOpenglDeviceWGL device(view.dc());
    GglRenderState* state = device.getRenderState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->renderDevice, &device);

    const int32_t format = setupOffscreen(device, 64, 48);
    ASSERT_GT(format, 0);
    EXPECT_TRUE(device.hasContext());
    EXPECT_TRUE(device.contextReady);
    EXPECT_NE(device.pbufferHandle(), nullptr);
    EXPECT_TRUE(state->hasPixelFormat);
    EXPECT_TRUE(state->hasPbuffer);
    EXPECT_TRUE(state->hasCreateContext);
    EXPECT_FALSE(state->hasWglMultisample);
    EXPECT_TRUE(device.isAccelerated());
    EXPECT_FALSE(device.doubleBuffered);
    EXPECT_FALSE(device.stereo);
    EXPECT_EQ(device.chosenFormat().cDepthBits, 24);
    EXPECT_EQ(wglGetCurrentContext(), device.contextHandle());
    EXPECT_EQ(wglGetCurrentDC(), device.drawingDc());

    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(device.getBufferSize(width, height), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);

    EXPECT_TRUE(state->initCapabilities());
    EXPECT_EQ(device.getDepthBits(), 24);
    EXPECT_EQ(device.queryCapability(GOpenglDeviceWGL::kCapDepthBits), 24);
    EXPECT_EQ(device.queryCapability(GOpenglDeviceWGL::kCapColorBits), 24);
    EXPECT_EQ(device.queryCapability(GOpenglDeviceWGL::kCapAlphaBits), 8);
    EXPECT_EQ(device.queryCapability(GOpenglDeviceWGL::kCapStereo), 0);
    EXPECT_EQ(device.queryCapability(GOpenglDeviceWGL::kCapAccelerated), 1);
    EXPECT_EQ(device.queryCapability(GOpenglDeviceWGL::kCapRenderToTexture), 1);
    EXPECT_EQ(device.queryCapability(5), -1);

    GString description;
    device.getDescription(description);
    const std::wstring text = description.text();
    EXPECT_NE(text.find(L" - "), std::wstring::npos);
    EXPECT_NE(text.find(L" - ", text.find(L" - ") + 3), std::wstring::npos);
}

// A render state handed back is deleted unless it is the device's own, which stays and keeps drawing.
TEST_F(GOpenglDeviceWGLTest, ReleasedRenderStateGoesUnlessItIsTheDevicesOwn)
{
    struct CountedState : GglRenderState {
        explicit CountedState(int& deleted) : deleted_(deleted) {}
        ~CountedState() override { ++deleted_; }
        int& deleted_;
    };
    GOpenglDeviceWGL device(view.dc());
    GglRenderState* own = device.getRenderState();
    ASSERT_NE(own, nullptr);
    ASSERT_GT(setupOffscreen(device, 8, 8), 0);

    int deleted = 0;
    device.releaseRenderState(std::make_unique<CountedState>(deleted));
    EXPECT_EQ(deleted, 1);

    device.releaseRenderState(std::unique_ptr<GRenderState>(own));
    EXPECT_EQ(device.getRenderState(), own);
    ASSERT_TRUE(own->initCapabilities());
    clearTo(*own, 0.0f, 1.0f, 0.0f);
    own->glFinish();
    uint32_t pixel = 0;
    own->glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
    EXPECT_EQ(pixel & 0xFFFFFFu, 0x00FF00u);
}

TEST_F(GOpenglDeviceWGLTest, MultisamplingThatIsNotOfferedIsDroppedBeforeGivingUp)
{
    GOpenglDeviceWGL device(view.dc());
    ASSERT_NE(device.getRenderState(), nullptr);
    EXPECT_GT(setupOffscreen(device, 16, 16, 4), 0);
    EXPECT_NE(device.pbufferHandle(), nullptr);
}

TEST_F(GOpenglDeviceWGLTest, WindowSetupGoesThroughGdiAndLeavesContextReadyToTheBrowser)
{
    GOpenglDeviceWGL device(view.dc());
    GglRenderState* state = device.getRenderState();
    ASSERT_NE(state, nullptr);
    // Double buffering is asked for and not offered, so the ARB choice fails and GDI decides.
    const int32_t format = device.setupContext(64, 48, false, true, 0, 24, 0, 8, 0, 0, false);
    ASSERT_GT(format, 0);
    EXPECT_EQ(GetPixelFormat(view.dc()), format);
    EXPECT_FALSE(device.contextReady);
    EXPECT_EQ(device.pbufferHandle(), nullptr);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(device.getBufferSize(width, height), -1);
    EXPECT_TRUE(device.isAccelerated());
    EXPECT_EQ(device.chosenFormat().cStencilBits, 8);
    EXPECT_EQ(wglGetCurrentDC(), view.dc());
    EXPECT_TRUE(state->initCapabilities());
    clearTo(*state, 0.0f, 1.0f, 0.0f);
    uint32_t pixel = 0;
    BITMAPINFOHEADER header;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biBitCount = 32;
    ASSERT_TRUE(device.readPixels(header, &pixel));
    EXPECT_EQ(pixel, 0xFF00FF00u);

    // While contextReady is clear the browser has not taken the context: releaseContext leaves it.
    EXPECT_EQ(device.releaseContext(), 0);
    EXPECT_TRUE(device.hasContext());
    device.contextReady = true;
    EXPECT_EQ(device.releaseContext(), 1);
    EXPECT_FALSE(device.hasContext());
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(device.releaseContext(), 0);
}

TEST_F(GOpenglDeviceWGLTest, MakeCurrentReturnsToThePixelBufferNotTheWindow)
{
    GOpenglDeviceWGL device(view.dc());
    GglRenderState* state = device.getRenderState();
    ASSERT_NE(state, nullptr);
    ASSERT_GT(setupOffscreen(device, 8, 8), 0);
    device.releaseCurrent();
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    ASSERT_TRUE(device.makeCurrent());
    EXPECT_EQ(wglGetCurrentContext(), device.contextHandle());
    EXPECT_EQ(wglGetCurrentDC(), device.drawingDc());
    EXPECT_NE(wglGetCurrentDC(), view.dc());
    EXPECT_TRUE(device.makeCurrent());
}

TEST_F(GOpenglDeviceWGLTest, ResizeMovesTheContextToANewPixelBuffer)
{
    GOpenglDeviceWGL device(view.dc());
    GglRenderState* state = device.getRenderState();
    ASSERT_NE(state, nullptr);
    ASSERT_GT(setupOffscreen(device, 32, 32), 0);
    const HPBUFFERARB first = device.pbufferHandle();
    EXPECT_TRUE(device.resize(32, 32));
    EXPECT_EQ(device.pbufferHandle(), first);

    ASSERT_TRUE(device.resize(0, 80, 20));
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(device.getBufferSize(width, height), 0);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(wglGetCurrentDC(), device.drawingDc());
    state->glViewport(0, 0, 80, 20);
    clearTo(*state, 0.0f, 0.0f, 1.0f);
    uint32_t pixel = 0;
    BITMAPINFOHEADER header;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biBitCount = 32;
    ASSERT_TRUE(device.readPixels(header, &pixel, RECT{79, 19, 0, 0}));
    EXPECT_EQ(pixel, 0xFF0000FFu);

    // Beyond the largest pixel buffer the size is clamped, not refused.
    ASSERT_TRUE(device.resize(kMaxPbufferSide + 10, 4));
    device.getBufferSize(width, height);
    EXPECT_EQ(width, kMaxPbufferSide);
}

TEST_F(GOpenglDeviceWGLTest, ReadPixelsAnswersForItsOwnReadOnly)
{
    GOpenglDeviceWGL device(view.dc());
    GglRenderState* state = device.getRenderState();
    ASSERT_NE(state, nullptr);
    ASSERT_GT(setupOffscreen(device, 4, 4), 0);
    clearTo(*state, 1.0f, 0.0f, 0.0f);

    BITMAPINFOHEADER header;
    header.biWidth = 4;
    header.biHeight = 4;
    header.biBitCount = 24;
    std::vector<uint8_t> bgr(4 * 4 * 3, 0);
    // An error left by an earlier call is not the read's.
    state->glEnable(0xFFFF);
    ASSERT_TRUE(device.readPixels(header, bgr.data()));
    EXPECT_EQ(bgr[0], 0);
    EXPECT_EQ(bgr[2], 255);
    EXPECT_EQ(bgr[47], 255);

    header.biBitCount = 32;
    std::vector<uint32_t> bgra(16, 0);
    ASSERT_TRUE(device.readPixels(header, bgra.data()));
    EXPECT_EQ(bgra[15], 0xFFFF0000u);

    // A read GL refuses answers false.
    header.biWidth = -1;
    EXPECT_FALSE(device.readPixels(header, bgra.data()));

    header.biWidth = 4;
    header.biBitCount = 8;
    std::vector<uint8_t> untouched(16, 7);
    EXPECT_FALSE(device.readPixels(header, untouched.data()));
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 7));
}

TEST_F(GOpenglDeviceWGLTest, SaveScreenshotWritesTheViewportAsA32BitBmp)
{
    GOpenglDeviceWGL device(view.dc());
    GglRenderState* state = device.getRenderState();
    ASSERT_NE(state, nullptr);
    ASSERT_GT(setupOffscreen(device, 16, 16), 0);
    clearTo(*state, 0.0f, 0.0f, 0.0f);
    state->glEnable(GL_SCISSOR_TEST);
    state->glScissor(2, 1, 1, 1);
    clearTo(*state, 1.0f, 0.5f, 0.0f);
    state->glDisable(GL_SCISSOR_TEST);
    state->glViewport(2, 1, 5, 3);

    testsupport::TempFolder folder;
    ASSERT_TRUE(device.saveScreenshot(folder.wide("shot.bmp").c_str()));
    std::ifstream in(folder.file("shot.bmp"), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 54u + 5 * 3 * 4);
    auto u32 = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16
               | uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32(2), 54u + 60u);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 5u);
    EXPECT_EQ(u32(22), 3u);
    EXPECT_EQ(bytes[26] | bytes[27] << 8, 1);
    EXPECT_EQ(bytes[28] | bytes[29] << 8, 32);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 60u);
    // The viewport's first pixel (bottom row first) is the orange one, B, G, R, A.
    EXPECT_EQ(bytes[54], 0);
    EXPECT_NEAR(bytes[55], 128, 1);
    EXPECT_EQ(bytes[56], 255);
    EXPECT_EQ(bytes[57], 255);
    EXPECT_EQ(bytes[58 + 2], 0);

    EXPECT_FALSE(device.saveScreenshot(folder.wide("missing/shot.bmp").c_str()));
    EXPECT_FALSE(device.saveScreenshot(nullptr));
}

TEST(GOpenglDeviceWGLGamma, CurveFollowsGammaBrightnessAndContrast)
{
    struct Case {
        double gamma, brightness, contrast;
        int index;
        uint16_t expected;
    };
    const Case cases[] = {
        // 0 to the power 0 is 1 for every entry; the other terms are 0.
        {0.0, 127.5, 127.5, 0, 65535},
        {0.0, 127.5, 127.5, 200, 65535},
        // Exponent 1: the identity ramp.
        {127.5, 127.5, 127.5, 0, 0},
        {127.5, 127.5, 127.5, 51, 51 * 257},
        {127.5, 127.5, 127.5, 255, 65535},
        // gamma 255 drops the power term; brightness 0 pulls everything below 0.
        {255.0, 0.0, 127.5, 128, 0},
        {std::numeric_limits<double>::quiet_NaN(), 127.5, 127.5, 10, 0},
    };
    for (const Case& c : cases) {
        const std::array<uint16_t, 256> curve = GOpenglDeviceWGL::gammaCurve(c.gamma, c.brightness, c.contrast);
        EXPECT_NEAR(curve[size_t(c.index)], c.expected, 1) << c.gamma << " " << c.index;
    }
}

TEST_F(GOpenglDeviceWGLTest, GammaRampIsSavedOnceAndRestored)
{
    GOpenglDeviceWGL device(view.dc());
    uint16_t original[3 * 256];
    ASSERT_TRUE(GetDeviceGammaRamp(view.dc(), original));
    ASSERT_TRUE(device.setGamma(0.0, 127.5, 127.5));
    ASSERT_TRUE(device.setGamma(127.5, 0.0, 127.5));
    uint16_t now[3 * 256];
    ASSERT_TRUE(GetDeviceGammaRamp(view.dc(), now));
    EXPECT_EQ(now[600], 0);
    ASSERT_TRUE(device.restoreGamma());
    ASSERT_TRUE(GetDeviceGammaRamp(view.dc(), now));
    EXPECT_EQ(std::memcmp(now, original, sizeof(now)), 0);

    GOpenglDeviceWGL untouched(view.dc());
    EXPECT_FALSE(untouched.restoreGamma());
}

TEST_F(GOpenglDeviceWGLTest, MatchPixelFormatKeepsTheRequestedKindAndPrefersExactDepth)
{
    GOpenglDeviceWGL device(view.dc());
    ASSERT_TRUE(device.listPixelFormats(view.dc()));
    struct Case {
        uint32_t flags;
        uint8_t depth;
        uint8_t stencil;
        bool found;
        bool generic;
    };
    const Case cases[] = {
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_ACCELERATED, 16, 0, true, false},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_ACCELERATED, 24, 8, true, false},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI | PFD_GENERIC_FORMAT, 24, 0, true, true},
        // Deeper than any: the deepest is kept.
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_ACCELERATED, 32, 0, true, false},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 24, 0, false, false},
    };
    for (const Case& c : cases) {
        PIXELFORMATDESCRIPTOR request{};
        request.dwFlags = c.flags;
        request.cDepthBits = c.depth;
        request.cStencilBits = c.stencil;
        const int32_t format = device.matchPixelFormat(request);
        ASSERT_EQ(format > 0, c.found) << c.flags;
        if (!c.found)
            continue;
        PIXELFORMATDESCRIPTOR got{};
        DescribePixelFormat(view.dc(), format, sizeof(got), &got);
        EXPECT_EQ((got.dwFlags & PFD_GENERIC_FORMAT) != 0, c.generic);
        EXPECT_EQ(got.cDepthBits, std::min<uint8_t>(c.depth, 24));
        EXPECT_EQ(got.cStencilBits, c.stencil);
    }
}

TEST(GOpenglDeviceWGLPalette, EntriesComeFromTheChannelLayout)
{
    PIXELFORMATDESCRIPTOR format{};
    format.cColorBits = 8;
    format.cRedBits = 3;
    format.cRedShift = 0;
    format.cGreenBits = 3;
    format.cGreenShift = 3;
    format.cBlueBits = 2;
    format.cBlueShift = 6;
    std::vector<PALETTEENTRY> entries = GOpenglDeviceWGL::paletteEntries(format);
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries[0x07].peRed, 255);
    EXPECT_EQ(entries[0x07].peGreen, 0);
    EXPECT_EQ(entries[0x32].peGreen, 219);  // green 6, red 2
    EXPECT_EQ(entries[0x32].peRed, 73);
    EXPECT_EQ(entries[0xC0].peBlue, 255);
    // The system colours replace twelve entries.
    EXPECT_EQ(entries[3].peRed, 128);
    EXPECT_EQ(entries[3].peGreen, 0);
    EXPECT_EQ(entries[236].peBlue, 240);
    EXPECT_EQ(entries[91].peGreen, 128);

    format.cColorBits = 4;
    format.cRedBits = 1;
    format.cGreenBits = 2;
    format.cGreenShift = 1;
    format.cBlueBits = 1;
    format.cBlueShift = 3;
    entries = GOpenglDeviceWGL::paletteEntries(format);
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entries[0x6].peGreen, 255);
    EXPECT_EQ(entries[0x2].peGreen, 85);
    EXPECT_EQ(entries[0x3].peRed, 255);
    format.cColorBits = 16;
    EXPECT_TRUE(GOpenglDeviceWGL::paletteEntries(format).empty());
}

TEST_F(GOpenglDeviceWGLTest, IncompleteGlTableRefusesTheRenderState)
{
    GOpenglDeviceWGL device(view.dc());
    GglRenderState* state = device.ownRenderState();
    ASSERT_NE(state, nullptr);
    DynamicLibrary gl("opengl32.dll");
    const HMODULE module = gl.handle();
    state->loadOpenGL([module](const char* name) -> GlProc {
        if (std::strcmp(name, "glViewport") == 0)
            return nullptr;
        return reinterpret_cast<GlProc>(GetProcAddress(module, name));
    });
    EXPECT_EQ(device.getRenderState(), nullptr);
    EXPECT_EQ(setupOffscreen(device, 8, 8), -1);
    EXPECT_FALSE(device.hasContext());
}

TEST_F(GOpenglDeviceWGLTest, DestroyingTheDeviceFreesAContextTheBrowserNeverTook)
{
    {
        GOpenglDeviceWGL device(view.dc());
        ASSERT_NE(device.getRenderState(), nullptr);
        ASSERT_GT(device.setupContext(8, 8, false, false, 0, 24, 0, 0, 0, 0, false), 0);
        ASSERT_FALSE(device.contextReady);
    }
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
}
