#include "D3D9TestDevice.h"

#include "platform/d3d9/D3DX9.h"
#include "platform/win32/DibSection.h"
#include "platform/win32/Font.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A 2 x 2 checker texture: red, green over blue, yellow.
IDirect3DTexture9* checker(IDirect3DDevice9& device)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device.CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    auto* row0 = static_cast<uint32_t*>(locked.pBits);
    auto* row1 = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + locked.Pitch);
    row0[0] = kRed;
    row0[1] = kGreen;
    row1[0] = kBlue;
    row1[1] = kYellow;
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
}

}  // namespace

TEST(D3D9ReadBack, TextureTexelsLandWhereTheyAreOnScreen)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    IDirect3DTexture9* texture = checker(device);
    test.drawTexturedQuad(texture, 64.0f);
    const std::vector<uint32_t> pixels = test.pixels();
    struct Case {
        uint32_t x, y;
        D3DCOLOR expected;
    };
    for (const Case& c : {Case{8, 8, kRed}, Case{56, 8, kGreen}, Case{8, 56, kBlue}, Case{56, 56, kYellow}})
        EXPECT_EQ(pixels[c.y * 64 + c.x], c.expected) << c.x << "," << c.y;
    texture->Release();
}

TEST(D3D9ReadBack, RenderTargetTexturesStretchAndSurfaceCopies)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    // Draw the checker into a render-target texture, then draw that texture onto the back buffer.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device.CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    device.GetRenderTarget(0, &back);
    ASSERT_EQ(device.SetRenderTarget(0, level), D3D_OK);
    device.SetDepthStencilSurface(nullptr);
    IDirect3DTexture9* source = checker(device);
    test.drawTexturedQuad(source, 32.0f);
    device.SetRenderTarget(0, back);
    test.drawTexturedQuad(target, 64.0f);
    std::vector<uint32_t> pixels = test.pixels();
    EXPECT_EQ(pixels[8 * 64 + 8], kRed);
    EXPECT_EQ(pixels[56 * 64 + 56], kYellow);

    // StretchRect of the target's top-right quarter over the whole back buffer.
    const RECT quarter{16, 0, 32, 16};
    ASSERT_EQ(device.StretchRect(level, &quarter, back, nullptr, D3DTEXF_POINT), D3D_OK);
    pixels = test.pixels();
    EXPECT_EQ(pixels[0], kGreen);
    EXPECT_EQ(pixels[63 * 64 + 63], kGreen);

    // ColorFill and a copy from system memory land at their rectangles.
    ASSERT_EQ(device.ColorFill(back, nullptr, kBlue), D3D_OK);
    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(device.CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, 0, 0, 0, &plain, nullptr), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(system, nullptr, nullptr, level, nullptr, &quarter, D3DX_FILTER_BOX, 0),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(system->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], kGreen);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = kYellow;
    }
    system->UnlockRect();
    const POINT at{60, 0};
    EXPECT_EQ(device.UpdateSurface(system, nullptr, back, &at), D3D_OK);
    const POINT outside{62, 0};
    EXPECT_EQ(device.UpdateSurface(system, nullptr, back, &outside), D3DERR_INVALIDCALL);
    pixels = test.pixels();
    EXPECT_EQ(pixels[0], kBlue);
    EXPECT_EQ(pixels[63], kYellow);
    EXPECT_EQ(pixels[59], kBlue);
    plain->Release();
    system->Release();
    source->Release();
    back->Release();
    level->Release();
    target->Release();
}

TEST(D3D9ReadBack, SurfaceDeviceContextHoldsItsPixels)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(test.device->CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(locked.pBits)[1] = 0x00123456;
    surface->UnlockRect();
    HDC dc = nullptr;
    ASSERT_EQ(surface->GetDC(&dc), D3D_OK);
    EXPECT_EQ(surface->GetDC(&dc), D3DERR_INVALIDCALL);
    HBITMAP bitmap = SelectObject(dc, static_cast<HBITMAP>(nullptr));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->height, -4);  // rows top first, as the surface's
    uint32_t pixel = 0;
    std::memcpy(&pixel, bitmap->bits.data() + 4, 4);
    EXPECT_EQ(pixel, 0x00123456u);
    const uint32_t written = 0x00ABCDEF;
    std::memcpy(bitmap->bits.data() + 3 * 32, &written, 4);
    SelectObject(dc, bitmap);
    ASSERT_EQ(surface->ReleaseDC(dc), D3D_OK);
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[3 * locked.Pitch / 4], 0x00ABCDEFu);
    surface->UnlockRect();
    surface->Release();
}

TEST(D3D9ReadBack, DeviceMovesBetweenThreadsThroughItsContextRelease)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    ASSERT_EQ(test.device->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
    // Current here: another thread cannot draw until the context is let go.
    HRESULT elsewhere = D3D_OK;
    std::thread([&] { elsewhere = test.device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0); }).join();
    EXPECT_EQ(elsewhere, D3DERR_INVALIDCALL);
    d3d9ReleaseContext(test.device);
    std::thread([&] {
        elsewhere = test.device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
        d3d9ReleaseContext(test.device);
    }).join();
    EXPECT_EQ(elsewhere, D3D_OK);
    EXPECT_EQ(test.pixels()[0], kGreen);
}

TEST(D3D9ReadBack, ClearReachesEveryBoundTarget)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    D3DCAPS9 caps{};
    device.GetDeviceCaps(&caps);
    ASSERT_GE(caps.NumSimultaneousRTs, 2u);
    IDirect3DSurface9* second = nullptr;
    ASSERT_EQ(device.CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, 0, 0, 1, &second, nullptr), D3D_OK);
    ASSERT_EQ(device.SetRenderTarget(1, second), D3D_OK);
    EXPECT_EQ(device.SetRenderTarget(caps.NumSimultaneousRTs, second), D3DERR_INVALIDCALL);
    ASSERT_EQ(device.Clear(0, nullptr, D3DCLEAR_TARGET, kYellow, 1.0f, 0), D3D_OK);
    device.SetRenderTarget(1, nullptr);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(second->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], kYellow);
    second->UnlockRect();
    EXPECT_EQ(test.pixels()[0], kYellow);
    second->Release();
}

TEST(D3D9ReadBack, AKeptSystemCopyTakesEveryFrameOfItsTargetRowsTopFirst)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device.CreateRenderTarget(64, 32, D3DFMT_X8R8G8B8, 0, 0, 1, &target, nullptr), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(64, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(device.SetRenderTarget(0, target), D3D_OK);
    // Each frame one colour with a corner of another at the top left; the copy is read over each time.
    const D3DCOLOR frames[][2] = {{kRed, kGreen}, {kBlue, kYellow}, {kWhite, kBlack}};
    for (const auto& frame : frames) {
        ASSERT_EQ(device.Clear(0, nullptr, D3DCLEAR_TARGET, frame[0], 1.0f, 0), D3D_OK);
        const RECT corner{0, 0, 8, 4};
        ASSERT_EQ(device.Clear(1, &corner, D3DCLEAR_TARGET, frame[1], 1.0f, 0), D3D_OK);
        ASSERT_EQ(device.GetRenderTargetData(target, copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto at = [&](int32_t x, int32_t y) {
            return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
        };
        EXPECT_EQ(at(0, 0) | 0xFF000000u, frame[1]);
        EXPECT_EQ(at(7, 3) | 0xFF000000u, frame[1]);
        EXPECT_EQ(at(8, 0) | 0xFF000000u, frame[0]);
        EXPECT_EQ(at(63, 31) | 0xFF000000u, frame[0]);
        copy->UnlockRect();
    }
    // The target's own pixels still read as drawn.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device.GetBackBuffer(0, 0, 0, &back), D3D_OK);
    ASSERT_EQ(device.SetRenderTarget(0, back), D3D_OK);
    back->Release();
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0] | 0xFF000000u, kBlack);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[8] | 0xFF000000u, kWhite);
    target->UnlockRect();
    copy->Release();
    target->Release();
}

// A lockable depth surface (D32F_LOCKABLE) gives the depth drawn into it as floats, rows from the top; it is
// read only, and the other depth formats do not lock.
TEST(D3D9ReadBack, LockableDepthSurfacesReadTheirDepth)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DSurface9* saved = nullptr;
    ASSERT_EQ(device.GetDepthStencilSurface(&saved), D3D_OK);
    for (const D3DFORMAT format : {D3DFMT_D32F_LOCKABLE, D3DFMT_D24S8}) {
        SCOPED_TRACE(format);
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(device.CreateDepthStencilSurface(64, 64, format, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr), D3D_OK);
        ASSERT_EQ(device.SetDepthStencilSurface(depth), D3D_OK);
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // The top half at depth 0.25.
        device.SetRenderState(D3DRS_ZENABLE, 1);
        device.SetRenderState(D3DRS_ZWRITEENABLE, 1);
        const D3D9ScreenVertex quad[] = {{-0.5f, -0.5f, 0.25f, 1, kRed},
                                         {63.5f, -0.5f, 0.25f, 1, kRed},
                                         {-0.5f, 31.5f, 0.25f, 1, kRed},
                                         {63.5f, 31.5f, 0.25f, 1, kRed}};
        device.SetFVF(kScreenVertexFvf);
        ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(D3D9ScreenVertex)), D3D_OK);
        D3DLOCKED_RECT locked{};
        const RECT rows{8, 30, 10, 34};
        if (format == D3DFMT_D24S8) {
            EXPECT_EQ(depth->LockRect(&locked, &rows, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
        } else {
            EXPECT_EQ(depth->LockRect(&locked, &rows, 0), D3DERR_INVALIDCALL);
            ASSERT_EQ(depth->LockRect(&locked, &rows, D3DLOCK_READONLY), D3D_OK);
            for (int32_t row = 0; row < 4; ++row) {
                float value = 0.0f;
                std::memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch, sizeof value);
                EXPECT_NEAR(value, row < 2 ? 0.25f : 1.0f, 1e-3f) << row;
            }
            EXPECT_EQ(depth->UnlockRect(), D3D_OK);
        }
        device.SetDepthStencilSurface(saved);
        depth->Release();
    }
    saved->Release();
}
