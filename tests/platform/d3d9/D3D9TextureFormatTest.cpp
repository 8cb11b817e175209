#include "D3D9TestDevice.h"

#include "platform/d3d9/D3DX9.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Fills every texel of the level with the bytes of one texel (or one block).
void fill(IDirect3DTexture9* texture, uint32_t level, const std::vector<uint8_t>& texel, uint32_t rows)
{
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    for (uint32_t y = 0; y < rows; ++y) {
        auto* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
        for (uint32_t x = 0; x + texel.size() <= uint32_t(locked.Pitch); x += uint32_t(texel.size()))
            std::memcpy(row + x, texel.data(), texel.size());
    }
    ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
}

uint32_t drawAndRead(D3D9TestDevice& test, IDirect3DTexture9* texture, float size)
{
    test.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    test.drawTexturedQuad(texture, size);
    return test.pixels()[1 * 64 + 1];
}

bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

}  // namespace

TEST(D3D9TextureFormat, UploadedTexelsSampleAsTheirColour)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> texel;  // one texel, or one 4 x 4 block
        uint32_t expected;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0x30, 0x60, 0x90, 0xFF}, 0xFF906030},
        {D3DFMT_X8R8G8B8, {0x30, 0x60, 0x90, 0x00}, 0xFF906030},
        {D3DFMT_R5G6B5, {0x00, 0xF8}, 0xFFFF0000},
        {D3DFMT_X1R5G5B5, {0xE0, 0x03}, 0xFF00FF00},
        {D3DFMT_A4R4G4B4, {0x0F, 0xF0}, 0xFF0000FF},
        {D3DFMT_L8, {0x80}, 0xFF808080},
        // Colour 0 red, colour 1 black, every index 0.
        {D3DFMT_DXT1, {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}, 0xFFFF0000},
        {D3DFMT_DXT5, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0}, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(test.device->CreateTexture(8, 8, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK)
            << c.format;
        const bool block = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5;
        fill(texture, 0, c.texel, block ? 2 : 8);
        const uint32_t pixel = drawAndRead(test, texture, 64.0f);
        EXPECT_TRUE(near(pixel, c.expected, 8)) << "format " << c.format << ": " << std::hex << pixel;
        texture->Release();
    }
}

TEST(D3D9TextureFormat, MipLevelsAreSampledOnceFilled)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    IDirect3DDevice9& device = *test.device;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device.CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    fill(texture, 0, {0, 0, 0xFF, 0xFF}, 16);
    device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // Only level 0 holds texels: a small quad still samples it.
    EXPECT_EQ(drawAndRead(test, texture, 4.0f), kRed);
    // Filled down the chain from level 0: each level is level 0's colour.
    fill(texture, 1, {0xFF, 0, 0, 0xFF}, 8);
    ASSERT_EQ(D3DXFilterTexture(texture, nullptr, 1, D3DX_FILTER_BOX), D3D_OK);
    EXPECT_EQ(drawAndRead(test, texture, 4.0f), kBlue);
    EXPECT_EQ(drawAndRead(test, texture, 16.0f), kRed);
    texture->Release();
}

TEST(D3D9TextureFormat, GeneratedMipmapsOnlyWhereTheFormatTakesThem)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    struct Case {
        D3DFORMAT format;
        HRESULT check;
    };
    for (const Case& c : {Case{D3DFMT_A8R8G8B8, D3D_OK}, Case{D3DFMT_DXT1, D3DOK_NOAUTOGEN}, Case{D3DFMT_P8,
                                                                                                    D3DERR_NOTAVAILABLE}})
        EXPECT_EQ(test.direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP,
                                                   D3DRTYPE_TEXTURE, c.format),
                  c.check)
            << c.format;
    IDirect3DTexture9* compressed = nullptr;
    ASSERT_EQ(test.device->CreateTexture(16, 16, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_DXT1, D3DPOOL_MANAGED, &compressed,
                                         nullptr),
              D3D_OK);
    EXPECT_EQ(compressed->GetLevelCount(), 5u);
    compressed->Release();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(test.device->CreateTexture(16, 16, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    fill(texture, 0, {0, 0xFF, 0, 0xFF}, 16);
    test.device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    EXPECT_EQ(drawAndRead(test, texture, 2.0f), kGreen);
    texture->Release();
}
