#include "device/dx9/GDX9Device.h"
#include "platform/d3d9/D3D9Recording.h"
#include "platform/win32/Window.h"
#include "support/RecordingReporter.h"

#include <Poco/AutoPtr.h>
#include <Poco/Util/MapConfiguration.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using testsupport::RecordingReporter;

std::vector<std::string> argumentsOf(const D3D9CallLog& log, const char* name)
{
    std::vector<std::string> out;
    for (const D3D9LoggedCall& call : log.callsNamed(name))
        out.push_back(call.arguments);
    return out;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

class TestWindow {
public:
    TestWindow(int32_t width, int32_t height)
        : window_(CreateWindowExW(0, L"TestView", L"View", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                                  nullptr, nullptr, nullptr))
    {
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_;
};

std::pair<uint32_t, uint32_t> backBufferSize(const GDX9Device& device)
{
    uint32_t width = 0, height = 0;
    device.getBackBufferSize(width, height);
    return {width, height};
}


}  // namespace

TEST(GDX9Device, CreateFollowsTheRuntimeOnOffer)
{
    D3D9RecordingScope scope{D3D9Description{}};
    {
        setBuiltinModuleWithheld("d3d9.dll", nullptr, true);
        GDX9Device device;
        EXPECT_FALSE(device.create(nullptr));
        EXPECT_FALSE(device.isInitialized());
        setBuiltinModuleWithheld("d3d9.dll", nullptr, false);
    }
    {
        setBuiltinModuleWithheld("d3d9.dll", "Direct3DCreate9Ex", true);
        GDX9Device device;
        EXPECT_TRUE(device.create(nullptr));
        setBuiltinModuleWithheld("d3d9.dll", "Direct3DCreate9Ex", false);
        EXPECT_FALSE(device.isDirect3D9Ex());
        EXPECT_TRUE(device.noDirect3D9Ex());
        EXPECT_EQ(scope.log().callsNamed("CreateDevice").size(), 1u);
        EXPECT_TRUE(scope.log().callsNamed("CreateDeviceEx").empty());
    }
    GDX9Device device;
    ASSERT_TRUE(device.create(nullptr));
    EXPECT_TRUE(device.isDirect3D9Ex());
    EXPECT_TRUE(device.isActive());
    EXPECT_EQ(device.kind(), 6);
    // Multithreaded, hardware processing, on the windowed desktop combination with D24X8.
    EXPECT_EQ(device.behaviorFlags(),
              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED);
    EXPECT_EQ(device.getDepthBits(), 24);
    EXPECT_EQ(device.statistics(), L"HAL (hw vp): Recording adapter");
}

TEST(GDX9Device, AttributesByIdComeFromTheCaps)
{
    D3D9Description description;
    description.caps.VertexShaderVersion = 0xFFFE0200u;
    description.caps.PixelShaderVersion = 0xFFFF0104u;
    description.caps.MaxTextureWidth = 4096;
    D3D9RecordingScope scope(description);
    GDX9Device device;
    ASSERT_TRUE(device.create(nullptr));
    struct Case {
        int32_t id;
        int32_t expected;
    };
    for (const Case& c : {Case{38, 20}, Case{39, 14}, Case{8, 4096}, Case{2, 1}, Case{28, 1}, Case{30, 24},
                          Case{3, -1}, Case{7, -1}, Case{1000, -1}})
        EXPECT_EQ(device.getAttribute(c.id), c.expected) << c.id;
}

TEST(GDX9Device, MultisampleFallsBackToTheHighestListedThenNone)
{
    D3D9Description description;
    description.multisample = {{0, 1}, {2, 1}, {4, 3}};
    description.answers = {{"CreateDeviceEx", "MultiSampleType=8", D3DERR_NOTAVAILABLE, -1},
                           {"CreateDeviceEx", "MultiSampleType=4", D3DERR_NOTAVAILABLE, -1}};
    D3D9RecordingScope scope(description);
    GDX9Device device;
    device.setSettingsText(L"multisampleType=8");
    ASSERT_TRUE(device.create(nullptr));
    const std::vector<std::string> tries = argumentsOf(scope.log(), "CreateDeviceEx");
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_TRUE(contains(tries[0], "MultiSampleType=8"));
    EXPECT_TRUE(contains(tries[1], "MultiSampleType=4"));
    EXPECT_TRUE(contains(tries[1], "MultiSampleQuality=2"));
    EXPECT_TRUE(contains(tries[2], "MultiSampleType=0"));
    EXPECT_EQ(device.presentParameters().MultiSampleType, 0u);
}

TEST(GDX9Device, MultisampledBackBufferIsResolvedBeforeReading)
{
    // Recording targets hold no pixels, so the copies are answered and the calls followed: the multisampled
    // back buffer cannot be locked or read back, only stretched into a plain render target that is.
    D3D9Description description;
    description.multisample = {{0, 1}, {4, 3}};
    description.answers = {{"StretchRect", "", D3D_OK, -1}, {"GetRenderTargetData", "", D3D_OK, -1}};
    D3D9RecordingScope scope(description);
    GDX9Device device;
    device.setSettingsText(L"multisampleType=4");
    ASSERT_TRUE(device.create(nullptr));
    ASSERT_EQ(device.presentParameters().MultiSampleType, 4u);

    BITMAPINFOHEADER header;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biBitCount = 32;
    std::vector<uint8_t> pixels(4, 0xFF);
    EXPECT_TRUE(device.readPixels(header, pixels.data(), RECT{0, 0, 1, 1}));
    std::vector<uint8_t> bytes;
    EXPECT_EQ(device.captureBackBuffer(0, bytes), D3D_OK);
    // One plain target, kept: both reads stretch into it.
    const std::vector<std::string> targets = argumentsOf(scope.log(), "CreateRenderTarget");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(contains(targets[0], "multiSample=0"));
    EXPECT_EQ(scope.log().callsNamed("StretchRect").size(), 2u);
}

TEST(GDX9Device, ReadBackSurfacesAreKeptUntilTheSizeChangesOrTheDeviceResets)
{
    D3D9Description description;
    description.answers = {{"GetRenderTargetData", "", D3D_OK, -1}};
    D3D9RecordingScope scope(description);
    GDX9Device device;
    ASSERT_TRUE(device.create(nullptr));
    BITMAPINFOHEADER header;
    header.biWidth = 2;
    header.biHeight = 2;
    header.biBitCount = 32;
    std::vector<uint8_t> pixels(16, 0);
    const auto read = [&] { return device.readPixels(header, pixels.data(), RECT{0, 0, 2, 2}); };
    const auto made = [&] { return scope.log().callsNamed("CreateOffscreenPlainSurface").size(); };
    // Each step with the number of system-memory surfaces made so far.
    struct Step {
        const char* name;
        std::function<void()> before;
        std::size_t made;
    };
    for (const Step& step : {Step{"first read", [] {}, 1u}, Step{"same size", [] {}, 1u},
                             Step{"reset", [&] { ASSERT_TRUE(device.recover()); }, 2u},
                             Step{"same again", [] {}, 2u},
                             Step{"resized", [&] { ASSERT_EQ(device.resizeSwapChain(300, 200), D3D_OK); }, 3u}}) {
        step.before();
        EXPECT_TRUE(read()) << step.name;
        EXPECT_EQ(made(), step.made) << step.name;
    }
    EXPECT_EQ(scope.log().callsNamed("GetRenderTargetData").size(), 5u);
}

TEST(GDX9Device, DescriptionNamesTheAdapter)
{
    struct Case {
        const char* name;
        std::vector<D3D9Answer> answers;
        bool create;
        const wchar_t* expected;
    };
    for (const Case& c :
         {Case{"created", {}, true, L"Recording adapter - recording - \\\\.\\DISPLAY1 - 9.0.0.0"},
          Case{"not created", {}, false, L"<Invalid>"},
          Case{"identifier refused", {{"GetAdapterIdentifier", "", D3DERR_INVALIDCALL, -1}}, true, L"<Invalid>"}}) {
        D3D9Description description;
        description.answers = c.answers;
        D3D9RecordingScope scope(description);
        GDX9Device device;
        if (c.create) {
            ASSERT_TRUE(device.create(nullptr)) << c.name;
        }
        EXPECT_EQ(device.getDescription(), c.expected) << c.name;
    }
}

TEST(GDX9Device, WindowEventsPauseAndFollowTheClientSize)
{
    D3D9RecordingScope scope{D3D9Description{}};
    TestWindow window(300, 200);
    GDX9Device device;
    device.setWindow(window.get());
    ASSERT_TRUE(device.create(nullptr));
    ASSERT_TRUE(device.isReadyToRender());

    EXPECT_TRUE(device.onWindowEvent(1, 0, 0));
    EXPECT_FALSE(device.isReadyToRender());
    MoveWindow(window.get(), 0, 0, 400, 240, false);
    device.onWindowEvent(2, 0, 0);
    EXPECT_TRUE(device.isReadyToRender());
    EXPECT_EQ(backBufferSize(device), (std::pair<uint32_t, uint32_t>{400, 240}));

    // The size that follows the end of a size/move looks at the client, later ones take the size given.
    device.onWindowEvent(0, 999, 999);
    EXPECT_EQ(backBufferSize(device), (std::pair<uint32_t, uint32_t>{400, 240}));
    device.onWindowEvent(0, 320, 160);
    EXPECT_EQ(backBufferSize(device), (std::pair<uint32_t, uint32_t>{320, 160}));
    // A size during a size/move ends it and looks at the client, which has not changed since it was read.
    device.onWindowEvent(1, 0, 0);
    device.onWindowEvent(0, 1, 1);
    EXPECT_TRUE(device.isReadyToRender());
    EXPECT_EQ(backBufferSize(device), (std::pair<uint32_t, uint32_t>{320, 160}));
    // Any other notification re-reads the client.
    MoveWindow(window.get(), 0, 0, 200, 100, false);
    device.onWindowEvent(7, 0, 0);
    EXPECT_EQ(backBufferSize(device), (std::pair<uint32_t, uint32_t>{200, 100}));
}

TEST(GDX9Device, CursorOptionsAndSecondSwapChainFollowTheMode)
{
    struct Case {
        bool show;
        bool clip;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        D3D9RecordingScope scope{D3D9Description{}};
        TestWindow window(300, 200);
        TestWindow second(160, 120);
        GDX9Device device;
        device.setWindow(window.get());
        device.cursorOptions() = {c.show, c.clip};
        ASSERT_TRUE(device.create(nullptr));
        EXPECT_EQ(device.secondSwapChain(), nullptr);

        ASSERT_EQ(device.setFullscreen(true, window.get(), second.get()), 0);
        EXPECT_EQ(device.isCursorClipped(), c.clip) << c.show << c.clip;
        EXPECT_EQ(scope.log().callsNamed("ShowCursor").size(), c.show ? 1u : 0u);
        ASSERT_NE(device.secondSwapChain(), nullptr);
        D3DPRESENT_PARAMETERS made{};
        ASSERT_EQ(device.secondSwapChain()->GetPresentParameters(&made), D3D_OK);
        EXPECT_EQ(made.BackBufferWidth, 160u);
        EXPECT_EQ(made.BackBufferHeight, 120u);
        EXPECT_EQ(made.Windowed, 1);

        // Back to windowed through a reset: the clip is let go and the second window keeps a swap chain.
        ASSERT_EQ(device.setFullscreen(false), 0);
        EXPECT_FALSE(device.isCursorClipped());
        EXPECT_NE(device.secondSwapChain(), nullptr);
    }
}

TEST(GDX9Device, ResizeKeepsTheSwapChainItCannotReplace)
{
    D3D9Description description;
    description.answers = {{"CreateAdditionalSwapChain", "BackBufferWidth=700", D3DERR_OUTOFVIDEOMEMORY, -1}};
    D3D9RecordingScope scope(description);
    GDX9Device device;
    ASSERT_TRUE(device.create(nullptr));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(device.getBackBufferSize(width, height));
    // No window: the client area is empty and the back buffer is 1 x 1.
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(device.resizeSwapChain(1, 1), 1);
    struct Case {
        int32_t width, height;
        HRESULT result;
        uint32_t expectedWidth, expectedHeight;
    };
    for (const Case& c : {Case{512, 384, D3D_OK, 512, 384}, Case{512, 384, 1, 512, 384}, Case{0, 0, D3D_OK, 1, 1},
                          Case{300, 200, D3D_OK, 300, 200}, Case{700, 500, D3DERR_OUTOFVIDEOMEMORY, 300, 200}}) {
        EXPECT_EQ(device.resizeSwapChain(c.width, c.height), c.result) << c.width;
        ASSERT_TRUE(device.getBackBufferSize(width, height));
        EXPECT_EQ(width, c.expectedWidth) << c.width;
        EXPECT_EQ(height, c.expectedHeight) << c.width;
        EXPECT_EQ(device.presentParameters().BackBufferWidth, c.expectedWidth) << c.width;
    }
    // The device still draws on the kept swap chain.
    EXPECT_EQ(device.device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

// A resized device still recovers from a lost state: the reset keeps the resized back buffer, and the
// device draws and recovers again afterwards.
TEST(GDX9Device, RecoverAfterAResizeKeepsTheNewSize)
{
    D3D9RecordingScope scope(D3D9Description{});
    GDX9Device device;
    ASSERT_TRUE(device.create(nullptr));
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{64, 48}}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(device.resizeSwapChain(width, height), D3D_OK);
        ASSERT_TRUE(device.recover());
        EXPECT_EQ(backBufferSize(device), (std::pair{uint32_t(width), uint32_t(height)}));
        EXPECT_EQ(device.device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        ASSERT_TRUE(device.recover());
    }
}

TEST(GDX9Device, OneFatalReportSilencesOnlyItsOwnDevice)
{
    RecordingReporter reporter;
    GDX9Device first(&reporter);
    GDX9Device second(&reporter);
    EXPECT_EQ(first.reportDeviceError(GDX9Device::kNoCompatibleDevice, 1), GDX9Device::kNoCompatibleDevice);
    first.reportDeviceError(E_OUTOFMEMORY, 0);
    second.reportDeviceError(GDX9Device::kResetFailed, 2);
    const std::vector<std::wstring> errors = reporter.texts(testsupport::Level::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], L"Direct3D9 Fatal Error: Could not find any compatible Direct3D\ndevices.");
    EXPECT_TRUE(errors[1].starts_with(L"Direct3D9 Fatal Error: Could not reset the Direct3D device.\n\nSwitching"));
    EXPECT_STREQ(dx9ErrorText(D3DERR_INVALIDCALL), L"invalid call");
    EXPECT_STREQ(dx9ErrorText(static_cast<HRESULT>(0x8876017Cu)), L"Unrecognized error value");
}

TEST(GDX9Device, SettingsReplaceTheEnumeratedChoice)
{
    struct Case {
        const char* backBufferFormat;
        D3DFORMAT expected;
    };
    for (const Case& c : {Case{"AUTO", D3DFMT_X8R8G8B8}, Case{"NONE", D3DFMT_X8R8G8B8},
                          Case{"NOSUCH", D3DFMT_X8R8G8B8}, Case{"A8R8G8B8", D3DFMT_A8R8G8B8}}) {
        D3D9Description description;
        description.adapters[0].modes.push_back({1024, 768, 75, D3DFMT_X8R8G8B8});
        D3D9RecordingScope scope(description);
        Poco::AutoPtr<Poco::Util::MapConfiguration> settings(new Poco::Util::MapConfiguration);
        settings->setString("DirectX9.BackBufferFormat", c.backBufferFormat);
        settings->setString("DirectX9.FullscreenDisplayMode", "1024x768 60hz");
        settings->setString("DirectX9.MultiThreaded", "0");
        settings->setString("DirectX9.MultisampleType", "x2");
        GDX9Device device;
        ASSERT_TRUE(device.create(settings.get()));
        EXPECT_EQ(device.settings().windowedMode.backBufferFormat, c.expected);
        EXPECT_EQ(device.presentParameters().BackBufferFormat, c.expected);
        const D3DDISPLAYMODE& full = device.settings().fullscreenMode.displayMode;
        EXPECT_EQ(full.Width, 1024u);
        EXPECT_EQ(full.Height, 768u);
        EXPECT_EQ(full.RefreshRate, 60u);
        EXPECT_EQ(full.Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(device.behaviorFlags() & D3DCREATE_MULTITHREADED, 0u);
        // Not a number: left as enumerated.
        EXPECT_EQ(device.settings().windowedMode.multisampleType, 0u);
    }
}

TEST(GDX9DeviceReal, BackBufferFilesAndPixelsHaveTheFrame)
{
    GDX9Device device;
    ASSERT_TRUE(device.create(nullptr));
    ASSERT_EQ(device.resizeSwapChain(512, 384), D3D_OK);
    ASSERT_EQ(device.device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 200, 100, 50), 1.0f, 0),
              D3D_OK);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(device.getBackBufferSize(width, height));
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 384u);

    const auto le32 = [](const std::vector<uint8_t>& b, std::size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    const auto be32 = [](const std::vector<uint8_t>& b, std::size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
    };
    // Each file kind by its code: its opening bytes, and width and height where its header keeps them.
    struct Case {
        int32_t fileType;
        std::string magic;
        std::function<std::pair<uint32_t, uint32_t>(const std::vector<uint8_t>&)> size;
    };
    const std::vector<Case> cases{
        {0, "BM", [&](const auto& b) { return std::pair{le32(b, 18), le32(b, 22)}; }},
        {41, "\x89PNG", [&](const auto& b) { return std::pair{be32(b, 16), be32(b, 20)}; }},
        {42, "DDS ", [&](const auto& b) { return std::pair{le32(b, 16), le32(b, 12)}; }},
        {39, "P6\n512 384\n", nullptr},
        {45, "PF\n512 384\n", nullptr},
        {44, "#?RADIANCE", nullptr},
        {32, "\xFF\xD8\xFF", nullptr},
        {38, std::string("\0\0\2", 3), [&](const auto& b) {
             return std::pair{uint32_t(b[12] | b[13] << 8), uint32_t(b[14] | b[15] << 8)};
         }}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        ASSERT_EQ(device.captureBackBuffer(c.fileType, bytes), D3D_OK) << c.fileType;
        ASSERT_GT(bytes.size(), 32u) << c.fileType;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + c.magic.size()), c.magic) << c.fileType;
        if (c.size) {
            EXPECT_EQ(c.size(bytes), (std::pair<uint32_t, uint32_t>{512, 384})) << c.fileType;
        }
    }

    // Pixels bottom-up, blue, green, red; a source past the frame is clipped to it.
    BITMAPINFOHEADER header;
    header.biWidth = 4;
    header.biHeight = 2;
    header.biBitCount = 24;
    std::vector<uint8_t> pixels(12 * 2, 0);
    ASSERT_TRUE(device.readPixels(header, pixels.data(), RECT{510, 382, 520, 390}));
    EXPECT_EQ(pixels[0], 50);
    EXPECT_EQ(pixels[1], 100);
    EXPECT_EQ(pixels[2], 200);
    EXPECT_EQ(pixels[6], 0);  // past the frame's right edge
    EXPECT_EQ(pixels[12], 50);  // rows of 12 bytes

    // A kept read-back surface shows the frame drawn since, with the opaque format's alpha full.
    ASSERT_EQ(device.device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, 0),
              D3D_OK);
    header.biBitCount = 32;
    std::vector<uint8_t> argb(16 * 2, 0);
    ASSERT_TRUE(device.readPixels(header, argb.data(), RECT{0, 0, 4, 2}));
    EXPECT_EQ((std::vector<uint8_t>(argb.begin(), argb.begin() + 4)), (std::vector<uint8_t>{30, 20, 10, 255}));
    EXPECT_EQ((std::vector<uint8_t>(argb.end() - 4, argb.end())), (std::vector<uint8_t>{30, 20, 10, 255}));

    // The back buffer's DC is held until given back.
    HDC dc = device.getBackBufferDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(device.getBackBufferDC(), nullptr);
    device.releaseBackBufferDC(dc);
    dc = device.getBackBufferDC();
    EXPECT_NE(dc, nullptr);
    device.releaseBackBufferDC(dc);
}

// A session draws on its own thread after another made the device: releasing the context lets it.
TEST(GDX9DeviceReal, ReleasedContextDrawsOnAnotherThread)
{
    GDX9Device device;
    ASSERT_TRUE(device.create(nullptr));
    ASSERT_EQ(device.device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0), D3D_OK);
    device.releaseCurrent();
    HRESULT cleared = E_FAIL;
    std::thread([&] {
        cleared = device.device()->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 200, 0), 1.0f, 0);
        device.releaseCurrent();
    }).join();
    EXPECT_EQ(cleared, D3D_OK);
    BITMAPINFOHEADER header;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biBitCount = 32;
    std::vector<uint8_t> pixel(4, 0);
    ASSERT_TRUE(device.readPixels(header, pixel.data(), RECT{0, 0, 1, 1}));
    EXPECT_EQ(pixel[1], 200);
}

TEST(GDX9Device, FullscreenSwitchFailureLeavesTheDeviceWindowedAndActive)
{
    struct Case {
        const char* name;
        std::vector<D3D9Answer> answers;
        HRESULT result;
        bool fullscreen;
    };
    for (const Case& c :
         {Case{"switched", {}, 0, true},
          Case{"invalid call", {{"Reset", "Windowed=0", D3DERR_INVALIDCALL, -1}}, GDX9Device::kResetFailed, false},
          Case{"out of video memory", {{"Reset", "Windowed=0", D3DERR_OUTOFVIDEOMEMORY, -1}},
               D3DERR_OUTOFVIDEOMEMORY, false}}) {
        D3D9Description description;
        description.answers = c.answers;
        D3D9RecordingScope scope(description);
        RecordingReporter reporter;
        GDX9Device device(&reporter);
        ASSERT_TRUE(device.create(nullptr)) << c.name;
        EXPECT_EQ(device.setFullscreen(true), c.result) << c.name;
        EXPECT_EQ(device.isFullscreen(), c.fullscreen) << c.name;
        EXPECT_TRUE(device.isActive()) << c.name;
        EXPECT_EQ(reporter.texts(testsupport::Level::Error).size(), c.result == 0 ? 0u : 1u) << c.name;
    }
}
