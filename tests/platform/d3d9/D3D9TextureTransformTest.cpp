// Texture transforms of two-component coordinates: the third matrix row is their translation and the
// result keeps q at 1.

#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

#include <vector>

// Row 8 of 64 samples at v of about 0.13 and row 56 at about 0.88, and the two texels meet at v
// 0.5.
TEST(D3D9TextureTransform, TwoCoordinatesTakeTheirTranslationFromTheThirdRow)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    test.orthographicView();
    device.SetRenderState(D3DRS_LIGHTING, 0);
    // One column: a red top row over a green bottom row.
    IDirect3DTexture9* texture = nullptr;
    // Two rows of one texel make v alone decide the colour, so u and the first matrix row have no
    // effect on what is read back. The managed pool allows the lock without a staging copy.
    ASSERT_EQ(device.CreateTexture(1, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<uint32_t*>(locked.pBits) = kRed;
    *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + locked.Pitch) = kGreen;
    texture->UnlockRect(0);
    struct Vertex {
        float x, y, z, u, v;
    };
    // v 0 at the top of the target, 1 at its bottom.
    const Vertex quad[] = {{-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}};
    device.SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device.SetTexture(0, texture);
    // Point sampling keeps each pixel pure red or pure green. A linear filter would blend the rows
    // and break the exact comparisons below.
    device.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    struct Case {
        const char* name;
        uint32_t flags;
        D3DMATRIX matrix;
        uint32_t top;
        uint32_t bottom;
    };
    // With v near 0.13 and 0.88, the flip gives 0.87 and 0.12, which swaps the colours. Halving
    // gives 0.07 and 0.44, both in the red row, and adding 0.5 to that gives 0.57 and 0.94, both
    // in the green row. The last two cases differ only in the third row, so they fail if the
    // translation is dropped or taken from the fourth.
    const std::vector<Case> cases = {
        {"no transform", D3DTTFF_DISABLE, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, kRed, kGreen},
        {"flipped: v' = 1 - v", D3DTTFF_COUNT2, {{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}}}, kGreen,
         kRed},
        {"halved without translation", D3DTTFF_COUNT2, {{{1, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
         kRed, kRed},
        {"shifted down half", D3DTTFF_COUNT2, {{{1, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0.5f, 1, 0}, {0, 0, 0, 1}}}, kGreen,
         kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        device.SetTransform(D3DTS_TEXTURE0, &c.matrix);
        device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        const std::vector<uint32_t> pixels = test.pixels();
        EXPECT_EQ(pixels[8 * 64 + 32], c.top);
        EXPECT_EQ(pixels[56 * 64 + 32], c.bottom);
    }
    // The device holds a reference to a bound texture, so it is unbound before the test gives up
    // its own.
    device.SetTexture(0, nullptr);
    texture->Release();
}
