#include "D3D9TestDevice.h"

#include "platform/d3d9/D3DX9.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct VolumeVertex {
    float x, y, z, rhw;
    float u, v, w;
};

struct NormalVertex {
    float x, y, z;
    float nx, ny, nz;
};

void fillLevel(IDirect3DCubeTexture9* texture, uint32_t face, D3DCOLOR color)
{
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(face, 0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = color;
    }
    ASSERT_EQ(texture->UnlockRect(face, 0), D3D_OK);
}

}  // namespace

TEST(D3D9TextureKinds, CubeFacesAreSampledByDirection)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device.CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // Faces +X, -X, +Y, -Y, +Z, -Z; only -Z is green.
    for (uint32_t face = 0; face < 6; ++face)
        fillLevel(cube, face, face == 5 ? kGreen : kRed);
    test.orthographicView();
    device.SetRenderState(D3DRS_LIGHTING, 0);
    device.SetTexture(0, cube);
    device.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    const NormalVertex triangle[] = {{-1, -1, 1, 0, 0, -1}, {-1, 3, 1, 0, 0, -1}, {3, -1, 1, 0, 0, -1}};
    device.SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(NormalVertex)), D3D_OK);
    EXPECT_EQ(test.pixels()[32 * 64 + 32], kGreen);
    device.SetTexture(0, nullptr);
    cube->Release();
}

TEST(D3D9TextureKinds, VolumeSlicesAreSampledByDepth)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device.CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    D3DLOCKED_BOX locked{};
    ASSERT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3D_OK);
    for (int slice = 0; slice < 2; ++slice) {
        for (int i = 0; i < 4; ++i) {
            auto* texel = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + slice * locked.SlicePitch +
                                                      (i / 2) * locked.RowPitch) +
                          i % 2;
            *texel = slice == 0 ? kBlue : kYellow;
        }
    }
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    const D3DBOX outside{0, 0, 2, 2, 1, 3};
    EXPECT_EQ(volume->LockBox(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    device.SetTexture(0, volume);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    struct Case {
        float w;
        D3DCOLOR expected;
    };
    for (const Case& c : {Case{0.25f, kBlue}, Case{0.75f, kYellow}}) {
        const VolumeVertex quad[] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, c.w},
                                     {63.5f, -0.5f, 0.5f, 1, 1, 0, c.w},
                                     {-0.5f, 63.5f, 0.5f, 1, 0, 1, c.w},
                                     {63.5f, 63.5f, 0.5f, 1, 1, 1, c.w}};
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(VolumeVertex)), D3D_OK);
        EXPECT_EQ(test.pixels()[8 * 64 + 8], c.expected) << c.w;
    }
    device.SetTexture(0, nullptr);
    volume->Release();
}

// Sessions of one worker draw at once, each on its own device.
TEST(D3D9TextureKinds, DevicesOnTwoThreadsDrawApart)
{
    const D3DCOLOR colors[2] = {kRed, kBlue};
    uint32_t seen[2] = {};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            D3D9TestDevice test(32, 32);
            if (!test.device)
                return;
            for (int frame = 0; frame < 20; ++frame)
                test.device->Clear(0, nullptr, D3DCLEAR_TARGET, colors[i], 1.0f, 0);
            seen[i] = test.pixels()[5];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(seen[0], kRed);
    EXPECT_EQ(seen[1], kBlue);
}

// A depth texture is the depth target of draws and then a texture holding the depths written.
TEST(D3D9TextureKinds, DepthTexturesTestDrawsAndAreSampledAfterwards)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    for (const D3DFORMAT refused : {D3DFMT_A8R8G8B8, D3DFMT_D24S8}) {
        // Colour formats take no depth usage; depth formats need it and no render-target usage beside.
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device.CreateTexture(8, 8, 1, refused == D3DFMT_D24S8 ? 0 : D3DUSAGE_DEPTHSTENCIL, refused,
                                       D3DPOOL_DEFAULT, &texture, nullptr),
                  D3DERR_INVALIDCALL);
    }
    for (const D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D32}) {
        SCOPED_TRACE(format);
        IDirect3DTexture9* depth = nullptr;
        ASSERT_EQ(device.CreateTexture(64, 64, 1, D3DUSAGE_DEPTHSTENCIL, format, D3DPOOL_DEFAULT, &depth, nullptr),
                  D3D_OK);
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(depth->GetSurfaceLevel(0, &level), D3D_OK);
        IDirect3DSurface9* saved = nullptr;
        ASSERT_EQ(device.GetDepthStencilSurface(&saved), D3D_OK);
        ASSERT_EQ(device.SetDepthStencilSurface(level), D3D_OK);
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 0.25f, 0);
        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device.SetRenderState(D3DRS_ZENABLE, 1);
        device.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device.SetFVF(kScreenVertexFvf);
        // The left half behind the cleared depth, the right half before it.
        const D3D9ScreenVertex behind[] = {{0, 0, 0.5f, 1, kRed}, {32, 0, 0.5f, 1, kRed}, {0, 64, 0.5f, 1, kRed},
                                           {32, 64, 0.5f, 1, kRed}};
        const D3D9ScreenVertex before[] = {{32, 0, 0.1f, 1, kGreen}, {64, 0, 0.1f, 1, kGreen},
                                           {32, 64, 0.1f, 1, kGreen}, {64, 64, 0.1f, 1, kGreen}};
        device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, behind, sizeof(D3D9ScreenVertex));
        device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, before, sizeof(D3D9ScreenVertex));
        std::vector<uint32_t> pixels = test.pixels();
        EXPECT_EQ(pixels[32 * 64 + 16], kBlack);
        EXPECT_EQ(pixels[32 * 64 + 48], kGreen);

        ASSERT_EQ(device.SetDepthStencilSurface(saved), D3D_OK);
        device.SetRenderState(D3DRS_ZENABLE, 0);
        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device.Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        test.drawTexturedQuad(depth, 64.0f);
        pixels = test.pixels();
        // Red carries the depth: 0.25 on the left, 0.1 where the right half was drawn.
        EXPECT_NEAR(int(pixels[32 * 64 + 16] >> 16 & 0xFF), 64, 2);
        EXPECT_NEAR(int(pixels[32 * 64 + 48] >> 16 & 0xFF), 26, 2);
        saved->Release();
        level->Release();
        depth->Release();
    }
}
