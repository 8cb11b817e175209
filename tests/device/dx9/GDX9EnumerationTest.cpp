#include "device/dx9/GDX9Enumeration.h"
#include "platform/d3d9/D3D9Recording.h"

#include <gtest/gtest.h>

namespace {

// A recording Direct3D object of the description, enumerated as the device sets the limits.
struct Enumerated {
    explicit Enumerated(const D3D9Description& description) : scope(description)
    {
        direct3d = Direct3DCreate9(31);
        enumeration.setDirect3D(direct3d);
    }
    ~Enumerated()
    {
        if (direct3d != nullptr)
            direct3d->Release();
    }
    D3D9RecordingScope scope;
    IDirect3D9* direct3d = nullptr;
    GDX9Enumeration enumeration;
};

const GDX9FormatCombination* findCombination(const GDX9Enumeration& enumeration, bool windowed)
{
    for (const auto& adapter : enumeration.adapters())
        for (const auto& device : adapter->devices)
            for (const auto& combination : device->combinations)
                if (combination->windowed == windowed)
                    return combination.get();
    return nullptr;
}

}  // namespace

TEST(GDX9Enumeration, FullscreenModeIsTheLastOfTheDesktopWidth)
{
    D3D9Description description;
    description.adapters[0].desktop = {1024, 768, 85, D3DFMT_X8R8G8B8};
    description.adapters[0].modes = {{1280, 1024, 60, D3DFMT_X8R8G8B8},
                                     {1024, 768, 75, D3DFMT_X8R8G8B8},
                                     {1024, 768, 60, D3DFMT_X8R8G8B8},
                                     {320, 240, 60, D3DFMT_X8R8G8B8}};
    Enumerated e(description);
    ASSERT_EQ(e.enumeration.enumerate(), S_OK);
    ASSERT_EQ(e.enumeration.adapters().size(), 1u);
    // Sorted, and the mode below 640 x 480 left out.
    const auto& modes = e.enumeration.adapters()[0]->displayModes;
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].RefreshRate, 60u);
    EXPECT_EQ(modes[1].RefreshRate, 75u);
    EXPECT_EQ(modes[2].Width, 1280u);

    GDX9DeviceSettings settings;
    ASSERT_EQ(e.enumeration.chooseInitialSettings(settings, 512, 384, false), S_OK);
    EXPECT_TRUE(settings.windowed);
    const D3DDISPLAYMODE& full = settings.fullscreenMode.displayMode;
    EXPECT_EQ(full.Width, 1024u);
    EXPECT_EQ(full.Height, 768u);
    EXPECT_EQ(full.RefreshRate, 75u);
    // The windowed half runs on the desktop, with the HAL combination whose formats agree.
    EXPECT_EQ(settings.windowedMode.displayMode.RefreshRate, 85u);
    ASSERT_NE(settings.windowedMode.combination, nullptr);
    EXPECT_EQ(settings.windowedMode.backBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(settings.windowedMode.deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(settings.windowedMode.depthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(settings.windowedMode.vertexProcessing, 2u);
    EXPECT_EQ(settings.clientWidth, 512u);

    GDX9DeviceSettings startFull;
    ASSERT_EQ(e.enumeration.chooseInitialSettings(startFull, 512, 384, true), S_OK);
    EXPECT_FALSE(startFull.windowed);
}

TEST(GDX9Enumeration, CombinationListsFollowTheLimits)
{
    D3D9Description description;
    description.caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE |
                                             D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_FOUR;
    description.caps.DevCaps |= D3DDEVCAPS_PUREDEVICE;
    // Every depth format the enumeration tries is offered.
    for (D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32,
                            D3DFMT_D24FS8, D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE})
        description.formats.push_back({depth, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE});
    description.multisample = {{0, 1}, {2, 1}, {4, 2}};
    Enumerated e(description);
    ASSERT_EQ(e.enumeration.enumerate(), S_OK);

    const GDX9FormatCombination* windowed = findCombination(e.enumeration, true);
    const GDX9FormatCombination* fullscreen = findCombination(e.enumeration, false);
    ASSERT_NE(windowed, nullptr);
    ASSERT_NE(fullscreen, nullptr);
    for (D3DFORMAT never : {D3DFMT_D16_LOCKABLE, D3DFMT_D24FS8, D3DFMT_D32F_LOCKABLE})
        EXPECT_FALSE(windowed->depthStencilFormats.contains(never)) << never;
    EXPECT_TRUE(windowed->depthStencilFormats.contains(D3DFMT_D15S1));
    EXPECT_EQ(windowed->depthStencilFormats.size(), 6u);

    struct Case {
        const GDX9FormatCombination* combination;
        std::vector<uint32_t> intervals;
    };
    for (const Case& c : {Case{windowed, {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                          D3DPRESENT_INTERVAL_ONE}},
                          Case{fullscreen, {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                            D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_TWO,
                                            D3DPRESENT_INTERVAL_FOUR}}}) {
        const auto& listed = c.combination->presentIntervals;
        EXPECT_EQ(std::vector<uint32_t>(listed.begin(), listed.end()), c.intervals) << c.combination->windowed;
    }
    EXPECT_EQ(std::vector<uint32_t>(windowed->vertexProcessingKinds.begin(), windowed->vertexProcessingKinds.end()),
              (std::vector<uint32_t>{3, 2, 0}));
    EXPECT_EQ(std::vector<uint32_t>(windowed->multisampleQualities.begin(), windowed->multisampleQualities.end()),
              (std::vector<uint32_t>{1, 1, 2}));
}

TEST(GDX9Enumeration, DesktopOutsideTheAcceptedFormats)
{
    struct Case {
        const char* name;
        bool fullscreenModes;
        HRESULT expected;
    };
    for (const Case& c : {Case{"full-screen only", true, S_OK},
                          Case{"nothing", false, GDX9Enumeration::kNoCompatibleDevice}}) {
        D3D9Description description;
        description.adapters[0].desktop = {1024, 768, 60, D3DFMT_A1R5G5B5};
        if (!c.fullscreenModes)
            description.adapters[0].modes = {{1024, 768, 60, D3DFMT_A1R5G5B5}};
        Enumerated e(description);
        e.enumeration.enumerate();
        GDX9DeviceSettings settings;
        EXPECT_EQ(e.enumeration.chooseInitialSettings(settings, 100, 100, false), c.expected) << c.name;
        if (c.expected == S_OK) {
            EXPECT_FALSE(settings.windowed) << c.name;
        }
    }
}

TEST(GDX9Enumeration, WithoutDirect3DOrDepthFormats)
{
    GDX9Enumeration bare;
    EXPECT_EQ(bare.enumerate(), E_FAIL);

    D3D9Description description;
    description.formats.clear();
    Enumerated e(description);
    ASSERT_EQ(e.enumeration.enumerate(), S_OK);
    EXPECT_TRUE(e.enumeration.adapters().empty());
    e.enumeration.usesDepthBuffer = false;
    ASSERT_EQ(e.enumeration.enumerate(), S_OK);
    EXPECT_EQ(e.enumeration.adapters().size(), 1u);
}

TEST(GDX9DeviceSettings, SettingsTextSetsNamedValues)
{
    GDX9DeviceSettings settings;
    settings.windowedMode.backBufferFormat = D3DFMT_X8R8G8B8;
    settings.applyText(L"format=R5G6B5,multisampleType=4,fullscreenMultisampleQuality=2");
    EXPECT_EQ(settings.windowedMode.backBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(settings.windowedMode.multisampleType, 4u);
    EXPECT_EQ(settings.fullscreenMode.multisampleQuality, 2u);
    EXPECT_EQ(settings.fullscreenMode.multisampleType, 0u);

    struct Case {
        const wchar_t* text;
        D3DFORMAT expected;
    };
    for (const Case& c : {Case{L"format=NONE", D3DFMT_R5G6B5}, Case{L"format=AUTO", D3DFMT_R5G6B5},
                          Case{L"format=NOSUCH", D3DFMT_R5G6B5}, Case{L"backBufferFormat=X8R8G8B8", D3DFMT_X8R8G8B8},
                          Case{L"unknown=1,,=,format", D3DFMT_X8R8G8B8}}) {
        settings.applyText(c.text);
        EXPECT_EQ(settings.windowedMode.backBufferFormat, c.expected);
    }
    settings.applyText(L"fullscreenDepthFormat=D24S8,pureDevice=on,multiThreaded=ON,ResolutionWidth=800");
    EXPECT_EQ(settings.fullscreenMode.depthStencilFormat, D3DFMT_D24S8);
    EXPECT_TRUE(settings.windowedMode.pureDevice);
    EXPECT_TRUE(settings.multithreaded);
    EXPECT_EQ(settings.windowedMode.displayMode.Width, 800u);
    EXPECT_EQ(settings.fullscreenMode.displayMode.Width, 800u);
}
