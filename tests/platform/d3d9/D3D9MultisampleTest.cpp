#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The pixels of a 64 x 64 default-pool render target surface, read through a system-memory copy.
std::vector<uint32_t> readTarget(IDirect3DDevice9& device, IDirect3DSurface9* target)
{
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(device.CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    EXPECT_EQ(device.GetRenderTargetData(target, copy), D3D_OK);
    std::vector<uint32_t> pixels(64 * 64);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            pixels[y * 64 + x] = static_cast<const uint32_t*>(
                static_cast<const void*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch))[x];
    copy->UnlockRect();
    copy->Release();
    return pixels;
}

// A multisampled target draws its samples: a diagonal edge leaves pixels partly covered once the surface is
// resolved into a texture, while whole pixels keep their colour; the surface itself is read only resolved.
TEST(D3D9Multisample, ATargetDrawsSamplesAndResolvesIntoATexture)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    uint32_t qualities = 0;
    ASSERT_EQ(test.direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 1,
                                                        D3DMULTISAMPLE_4_SAMPLES, &qualities),
              D3D_OK);
    EXPECT_GE(qualities, 1u);
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* lockable = nullptr;
    EXPECT_EQ(device.CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, 1, &lockable, nullptr),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(device.CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, 0, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device.CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 0, 1, &depth, nullptr),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);

    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* backDepth = nullptr;
    device.GetRenderTarget(0, &back);
    device.GetDepthStencilSurface(&backDepth);
    ASSERT_EQ(device.SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device.SetDepthStencilSurface(depth), D3D_OK);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    // The lower-left half, below the diagonal from the top-left corner.
    const D3D9ScreenVertex triangle[] = {{0, 0, 0.5f, 1, kGreen}, {64, 64, 0.5f, 1, kGreen}, {0, 64, 0.5f, 1, kGreen}};
    device.SetFVF(kScreenVertexFvf);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.BeginScene();
    EXPECT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(D3D9ScreenVertex)), D3D_OK);
    device.EndScene();
    device.SetRenderTarget(0, back);
    device.SetDepthStencilSurface(backDepth);

    // Nothing reads the samples unresolved.
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    EXPECT_EQ(device.GetRenderTargetData(target, copy), D3DERR_INVALIDCALL);
    copy->Release();

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device.CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    // A stretch to another size resolves too.
    const RECT half{0, 0, 32, 32};
    EXPECT_EQ(device.StretchRect(target, nullptr, level, &half, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(device.StretchRect(target, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
    const std::vector<uint32_t> pixels = readTarget(device, level);
    EXPECT_EQ(pixels[60 * 64 + 4], kGreen);
    EXPECT_EQ(pixels[4 * 64 + 60], kBlack);
    int partial = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t green = (pixels[i * 64 + i] >> 8) & 0xFF;
        partial += green > 40 && green < 215 ? 1 : 0;
    }
    EXPECT_GT(partial, 32) << "the diagonal's pixels are partly covered";

    level->Release();
    texture->Release();
    back->Release();
    if (backDepth)
        backDepth->Release();
    depth->Release();
    target->Release();
}

}  // namespace
