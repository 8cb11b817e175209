#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/Dx9StateOnDevice.h"
#include "platform/d3d9/D3D9PixelFormats.h"
#include "platform/d3d9/D3D9Recording.h"
#include "support/RecordingReporter.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using StateOnDevice = Dx9StateOnDevice;

D3D9Description withTextureFormats(std::initializer_list<D3DFORMAT> formats)
{
    // The formats the table looks at are refused as textures unless given.
    D3D9Description description;
    for (D3DFORMAT format : formats) {
        description.formats.push_back({format, 0, D3DRTYPE_TEXTURE});
        description.formats.push_back({format, 0, D3DRTYPE_CUBETEXTURE});
    }
    for (D3DFORMAT format : {D3DFMT_P8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                             D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8}) {
        if (std::find(formats.begin(), formats.end(), format) != formats.end())
            continue;
        for (int type : {3, 5, 4})
            description.answers.push_back({"CheckDeviceFormat",
                                           "usage=0x0, resourceType=" + std::to_string(type) +
                                               ", format=" + std::to_string(format),
                                           D3DERR_NOTAVAILABLE, -1});
    }
    return description;
}

}  // namespace

TEST(GDX9RenderState, TextureFormatTableTakesTheFirstOffered)
{
    struct Case {
        const char* name;
        std::initializer_list<D3DFORMAT> formats;
        D3DFORMAT bestRgb;
        D3DFORMAT bestRgba;
    };
    for (const Case& c : {Case{"no R8G8B8", {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                          Case{"R8G8B8 first", {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8}, D3DFMT_R8G8B8, D3DFMT_UNKNOWN},
                          Case{"16-bit only", {D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4}, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4},
                          Case{"alpha only", {D3DFMT_A1R5G5B5, D3DFMT_A8L8}, D3DFMT_UNKNOWN, D3DFMT_A1R5G5B5}}) {
        StateOnDevice s(withTextureFormats(c.formats));
        ASSERT_TRUE(s.initialized) << c.name;
        EXPECT_EQ(s.state->textureFormat(GDX9RenderState::kBestRgb), c.bestRgb) << c.name;
        EXPECT_EQ(s.state->textureFormat(GDX9RenderState::kBestRgba), c.bestRgba) << c.name;
        EXPECT_EQ(s.state->kind(), 6);
    }
}

TEST(GDX9RenderState, CapsSetLightAndTextureLimits)
{
    struct Case {
        uint32_t maxActiveLights;
        uint64_t textureMemory;
        int32_t lights;
        int32_t maxSize;
    };
    for (const Case& c : {Case{0, 6ull << 20, 256, 512}, Case{100000, 16ull << 20, 32000, 1024},
                          Case{8, 64ull << 20, 8, 4096}}) {
        D3D9Description description;
        description.caps.MaxActiveLights = c.maxActiveLights;
        description.caps.MaxTextureWidth = 4096;
        description.caps.MaxTextureHeight = 4096;
        description.textureMemoryBytes = c.textureMemory;
        StateOnDevice s(description);
        ASSERT_TRUE(s.initialized);
        EXPECT_EQ(s.state->maxLights, c.lights) << c.maxActiveLights;
        EXPECT_EQ(s.state->getTextureOptions()->maxWidth, c.maxSize) << c.textureMemory;
        EXPECT_EQ(s.state->getTextureOptions()->maxHeight, c.maxSize) << c.textureMemory;
    }
}

TEST(GDX9RenderState, ShaderProfilesComeFromTheDevice)
{
    D3D9Description description;
    description.caps.VertexShaderVersion = 0;
    description.caps.PixelShaderVersion = 0xFFFF0200u;
    StateOnDevice s(description);
    ASSERT_TRUE(s.initialized);
    EXPECT_EQ(s.state->vertexShaderProfile.length(), 0);
    EXPECT_STREQ(s.state->pixelShaderProfile.text(), L"ps_2_0");
}

TEST(GDX9RenderState, ChooseTextureFormatFallsBack)
{
    StateOnDevice s(withTextureFormats({D3DFMT_X8R8G8B8, D3DFMT_L8}));
    ASSERT_TRUE(s.initialized);
    struct Case {
        int32_t imageKind;
        int32_t code;
        D3DFORMAT expected;
    };
    // Code 15 asks A8R8G8B8 with no RGBA entry; the device refuses it and the best RGB is taken.
    for (const Case& c : {Case{3, 15, D3DFMT_X8R8G8B8}, Case{3, 2, D3DFMT_L8}, Case{5, 4, D3DFMT_X8R8G8B8},
                          Case{3, static_cast<int32_t>(D3DFMT_A16B16G16R16), D3DFMT_A8R8G8B8},
                          Case{3, static_cast<int32_t>(D3DFMT_L16), D3DFMT_L8},
                          Case{6, 4, D3DFMT_X8R8G8B8}, Case{3, static_cast<int32_t>(D3DFMT_DXT5), D3DFMT_DXT5}})
        EXPECT_EQ(s.state->chooseTextureFormat(c.imageKind, c.code, 0), c.expected) << c.code;
}

TEST(GDX9RenderState, TextureFormatForFallsBackToBestRgbThenPalette)
{
    const DDPIXELFORMAT argb4444{sizeof(DDPIXELFORMAT), DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0xF00, 0xF0, 0xF, 0xF000};
    const DDPIXELFORMAT yuy2{sizeof(DDPIXELFORMAT), DDPF_FOURCC, 0x32595559u, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::initializer_list<D3DFORMAT> formats;
        DDPIXELFORMAT wanted;
        D3DFORMAT expected;
        int32_t answer;
    };
    for (const Case& c : {Case{"taken", {D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8}, argb4444, D3DFMT_A4R4G4B4, 0},
                          Case{"refused", {D3DFMT_X8R8G8B8}, argb4444, D3DFMT_X8R8G8B8, 0},
                          Case{"no such format", {D3DFMT_R5G6B5}, yuy2, D3DFMT_R5G6B5, 0},
                          Case{"palette only", {D3DFMT_P8}, yuy2, D3DFMT_P8, 0},
                          Case{"nothing", {D3DFMT_A8}, yuy2, D3DFMT_UNKNOWN, -1}}) {
        StateOnDevice s(withTextureFormats(c.formats));
        ASSERT_TRUE(s.initialized) << c.name;
        DDPIXELFORMAT chosen{};
        EXPECT_EQ(s.state->textureFormatFor(c.wanted, chosen), c.expected) << c.name;
        EXPECT_EQ(pixelFormatToD3DFormat(chosen), c.expected) << c.name;
        EXPECT_EQ(s.state->chooseSurfacePixelFormat(c.wanted, chosen), c.answer) << c.name;
    }
}

TEST(GDX9RenderState, PixelFormatsRoundTrip)
{
    for (D3DFORMAT format : {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                             D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X8B8G8R8, D3DFMT_P8, D3DFMT_L8, D3DFMT_A8L8,
                             D3DFMT_A8, D3DFMT_DXT1, D3DFMT_DXT5})
        EXPECT_EQ(pixelFormatToD3DFormat(d3dFormatToPixelFormat(format)), format) << format;
    // Alpha bits only count with the alpha flag; a mask set without it still names the opaque format.
    EXPECT_EQ(pixelFormatToD3DFormat({32, DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}), D3DFMT_X8R8G8B8);
    EXPECT_EQ(pixelFormatToD3DFormat({32, DDPF_RGB, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0}), D3DFMT_X8B8G8R8);
    EXPECT_EQ(pixelFormatToD3DFormat({32, DDPF_RGB, 0, 24, 0xF800, 0x7E0, 0x1F, 0}), D3DFMT_UNKNOWN);
}

TEST(GDX9RenderState, FitTextureSizeFollowsTheTextureOptions)
{
    struct Case {
        bool powerOfTwo;
        bool squareOnly;
        int32_t width, height;
        int32_t fittedWidth, fittedHeight;
    };
    for (const Case& c : {Case{false, false, 2000, 0, 1024, 4}, Case{false, false, 300, 100, 300, 100},
                          Case{true, false, 300, 100, 256, 128}, Case{true, false, 5000, 3, 1024, 4},
                          Case{true, true, 300, 100, 256, 256}}) {
        GDX9RenderState state;
        GTextureOptions& options = *state.getTextureOptions();
        options.powerOfTwo = c.powerOfTwo;
        options.squareOnly = c.squareOnly;
        options.minWidth = options.minHeight = 4;
        options.maxWidth = options.maxHeight = 1024;
        int32_t width = c.width, height = c.height;
        state.fitTextureSize(width, height, 64);
        EXPECT_EQ(width, c.fittedWidth) << c.width << "x" << c.height << " pow2 " << c.powerOfTwo;
        EXPECT_EQ(height, c.fittedHeight) << c.width << "x" << c.height << " pow2 " << c.powerOfTwo;
    }
}

TEST(GDX9RenderState, ErrorsWithoutDeviceAreTracedOnlyWhenVerbose)
{
    struct Case {
        HRESULT code;
        bool verbose;
        std::size_t reports;
    };
    for (const Case& c : {Case{D3DERR_INVALIDCALL, true, 1}, Case{D3DERR_INVALIDCALL, false, 0}, Case{0, true, 0}}) {
        testsupport::RecordingReporter reporter;
        reporter.setVerbose(c.verbose);
        GDX9RenderState state;
        state.setTraceReporter(&reporter);
        EXPECT_EQ(state.reportD3DError(L"CreateTexture", c.code, "dx9texture", 42), c.code);
        const auto texts = reporter.texts(testsupport::Level::Error);
        ASSERT_EQ(texts.size(), c.reports) << c.code << c.verbose;
        if (c.reports != 0) {
            EXPECT_EQ(texts[0].rfind(L"Direct3D: CreateTexture: ", 0), 0u) << texts[0];
            EXPECT_EQ(texts[0].find(L"dx9texture"), std::wstring::npos) << texts[0];
            EXPECT_EQ(texts[0].find(L"8876086"), std::wstring::npos) << texts[0];
        }
    }
}

TEST(GDX9RenderState, WithoutDeviceNothingIsRead)
{
    GDX9RenderState state;
    EXPECT_FALSE(state.initCapabilities());
    EXPECT_EQ(state.availableTextureMemory(), -1);
    EXPECT_FALSE(state.readCaps());
    EXPECT_EQ(state.reportD3DError(L"x", D3DERR_INVALIDCALL, "f", 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(state.createRenderTarget(GRenderTargetDescription{}), -1);
}

