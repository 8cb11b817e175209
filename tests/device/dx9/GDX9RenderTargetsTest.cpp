#include "Dx9BlurEffect.h"
#include "Dx9StateOnDevice.h"

#include "device/dx9/GDX9Effect.h"
#include "device/dx9/GDX9RttTexture.h"
#include "support/TempFolder.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTexturePostProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// A colour target of width x height into handle; the creation's answer.
int32_t makeTarget(GDX9RenderState& state, GTextureHandle& handle, int32_t width, int32_t height,
                   int32_t depthFormat = 0)
{
    GRenderTargetDescription description;
    description.handle = &handle;
    description.width = width;
    description.height = height;
    description.depthFormat = depthFormat;
    return state.createRenderTarget(description);
}

D3DSURFACE_DESC describe(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    if (surface != nullptr)
        surface->GetDesc(&desc);
    return desc;
}

TEST(GDX9RenderTargetsTest, TargetsTakeTheViewportSizeTheirDepthAndAreTriedOnce)
{
    const struct {
        const char* name;
        int32_t kind;
        int32_t width;
        int32_t depthFormat;
        std::vector<D3D9Answer> answers;
        int32_t made;
        int32_t expectedWidth;
    } cases[] = {
        {"width 0", 3, 0, 0, {}, 1, 64},
        {"given width with depth", 3, 32, int32_t{D3DFMT_D24S8}, {}, 1, 32},
        // A depth texture draws through a colour target of its own.
        {"depth texture", GRenderTargetDescription::kKindDepth, 32, int32_t{D3DFMT_D24S8}, {}, 1, 32},
        {"refused depth texture", GRenderTargetDescription::kKindDepth, 32, int32_t{D3DFMT_D24S8},
         {{"CreateTexture", "", D3DERR_INVALIDCALL, -1}}, -1, 0},
        {"target that cannot be bound", 3, 32, 0, {{"SetRenderTarget", "", D3DERR_INVALIDCALL, -1}}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9Description description;
        description.answers = c.answers;
        Dx9StateOnDevice test(description, 64, 64);
        ASSERT_TRUE(test.initialized);
        test.state->setViewport(0, 0, 64, 64);
        GTextureHandle handle;
        GRenderTargetDescription target;
        target.handle = &handle;
        target.kind = c.kind;
        target.width = c.width;
        target.height = c.width;
        target.depthFormat = c.depthFormat;
        EXPECT_EQ(test.state->createRenderTarget(target), c.made);
        auto* texture = dynamic_cast<GDX9RttTexture*>(handle.texture());
        if (c.made < 0) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->allocatedWidth, c.expectedWidth);
        EXPECT_EQ(texture->isDepthTexture, c.kind == GRenderTargetDescription::kKindDepth);
        EXPECT_EQ(texture->depthSurface != nullptr, c.depthFormat != 0);
        if (texture->isDepthTexture) {
            EXPECT_EQ(describe(texture->colorSurface).Format, D3DFMT_A8R8G8B8);
        }
        handle.release();
    }
}

// Set and restored: the back buffer, its depth surface and the window size come back.
TEST(GDX9RenderTargetsTest, RestoringPutsBackWhatWasBound)
{
    Dx9StateOnDevice test({}, 64, 48);
    ASSERT_TRUE(test.initialized);
    IDirect3DDevice9* device = test.state->d3dDevice();
    IDirect3DSurface9* before = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &before), D3D_OK);
    GTextureHandle handle;
    ASSERT_EQ(makeTarget(*test.state, handle, 16, 16, int32_t{D3DFMT_D24S8}), 1);
    GRenderTargets targets;
    targets.target = &handle;
    ASSERT_EQ(test.state->setRenderTargets(targets), 1);
    EXPECT_EQ(targets.attachedColorTargets, 1);
    EXPECT_EQ(test.state->backBufferWidth, 16);
    IDirect3DSurface9* during = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &during), D3D_OK);
    EXPECT_NE(during, before);
    EXPECT_EQ(describe(during).Width, 16u);
    during->Release();
    EXPECT_EQ(test.state->restoreRenderTargets(targets), 1);
    EXPECT_EQ(test.state->restoreRenderTargets(targets), -1);
    EXPECT_EQ(test.state->backBufferWidth, 64);
    IDirect3DSurface9* after = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &after), D3D_OK);
    EXPECT_EQ(after, before);
    after->Release();
    before->Release();
    handle.release();
}

// With four simultaneous targets both limits say so, and two colour targets and a depth texture bind at once.
TEST(GDX9RenderTargetsTest, SeveralColourTargetsAndADepthTextureBindAtOnce)
{
    D3D9Description description;
    description.caps.NumSimultaneousRTs = 4;
    Dx9StateOnDevice test(description, 64, 48);
    ASSERT_TRUE(test.initialized);
    EXPECT_EQ(test.state->maxRenderTargets, 4);
    EXPECT_EQ(test.state->renderTargetLimit(), 4);
    GTextureHandle handles[2];
    for (GTextureHandle& handle : handles)
        ASSERT_EQ(makeTarget(*test.state, handle, 16, 16), 1);
    GTextureHandle depth;
    GRenderTargetDescription depthDescription;
    depthDescription.handle = &depth;
    depthDescription.kind = GRenderTargetDescription::kKindDepth;
    depthDescription.width = depthDescription.height = 16;
    depthDescription.depthFormat = int32_t{D3DFMT_D24S8};
    ASSERT_EQ(test.state->createRenderTarget(depthDescription), 1);
    GRenderTargets targets;
    targets.target = &handles[0];
    targets.moreTargets[0] = &handles[1];
    targets.moreTargetCount = 1;
    targets.depthTarget = &depth;
    ASSERT_EQ(test.state->setRenderTargets(targets), 1);
    EXPECT_EQ(targets.attachedColorTargets, 2);
    EXPECT_TRUE(targets.depthAttached);
    IDirect3DDevice9* device = test.state->d3dDevice();
    IDirect3DSurface9* boundDepth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&boundDepth), D3D_OK);
    EXPECT_EQ(boundDepth, dynamic_cast<GDX9RttTexture*>(depth.texture())->depthSurface);
    EXPECT_EQ(describe(boundDepth).Format, D3DFMT_D24S8);
    boundDepth->Release();
    IDirect3DSurface9* second = nullptr;
    EXPECT_EQ(device->GetRenderTarget(1, &second), D3D_OK);
    ASSERT_NE(second, nullptr);
    second->Release();
    second = nullptr;
    EXPECT_EQ(test.state->restoreRenderTargets(targets), 1);
    device->GetRenderTarget(1, &second);
    EXPECT_EQ(second, nullptr);
    for (GTextureHandle& handle : handles)
        handle.release();
    depth.release();
}

// The movie blur on the recording device: both targets drawn in turn with the kernel's weights and offsets,
// the back buffer and viewport as they were afterwards.
TEST(GDX9RenderTargetsTest, PostProcessBlursIntoBothTargetsAndRestores)
{
    Dx9StateOnDevice test({}, 64, 48);
    ASSERT_TRUE(test.initialized);
    testsupport::TempFolder folder;
    const std::string path = folder.path() + "/blur.fx";
    std::ofstream(path) << kDx9BlurEffect;
    test.state->setViewport(0, 0, 64, 48);
    GTextureHandle input;
    ASSERT_EQ(makeTarget(*test.state, input, 32, 32), 1);

    GTexturePostProcess blur;
    blur.width = 32;
    blur.height = 32;
    blur.effectFile = GString(std::wstring(path.begin(), path.end()).c_str());
    ASSERT_EQ(blur.initialise(*test.state, 0, 0), 1);
    IDirect3DDevice9* device = test.state->d3dDevice();
    IDirect3DSurface9* before = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &before), D3D_OK);
    test.clearLog();
    ASSERT_EQ(blur.process(*test.state, input), 1);

    auto& effect = static_cast<GDX9Effect&>(*blur.effect);
    std::vector<float> weights(7);
    std::vector<float> offsets(14);
    ID3DXEffect* d3dx = effect.d3dxEffect();
    d3dx->GetFloatArray(d3dx->GetParameterByName(nullptr, "SampleWeights"), weights.data(), 7);
    d3dx->GetFloatArray(d3dx->GetParameterByName(nullptr, "SampleOffsets"), offsets.data(), 14);
    EXPECT_EQ(weights, blur.weights);
    EXPECT_EQ(offsets, blur.offsets);
    // The second pass runs vertically: its offsets lie along y.
    EXPECT_EQ(offsets[2], 0.0f);
    EXPECT_NE(offsets[3], 0.0f);
    EXPECT_EQ(test.calls("SetRenderTarget").size(), 4u);
    EXPECT_EQ(test.calls("DrawPrimitiveUP").size(), 2u);

    IDirect3DSurface9* after = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &after), D3D_OK);
    EXPECT_EQ(after, before);
    after->Release();
    before->Release();
    int32_t viewport[4] = {};
    test.state->getViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 48);
    blur.release();
    input.release();
}

}  // namespace
