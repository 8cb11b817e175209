#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/d3d9/D3DXShader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A texture function of an effect's text, compiled and made into a texture shader; null on failure.
ID3DXTextureShader* textureShader(const std::string& effect, const char* function)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result = D3DXCompileShader(effect.data(), uint32_t(effect.size()), nullptr, nullptr, function,
                                             "tx_1_0", 0, &code, &errors, nullptr);
    EXPECT_EQ(result, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    ID3DXTextureShader* shader = nullptr;
    if (code != nullptr) {
        EXPECT_EQ(D3DXCreateTextureShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &shader), D3D_OK);
    }
    for (IUnknown* object : {static_cast<IUnknown*>(code), static_cast<IUnknown*>(errors)})
        if (object != nullptr)
            object->Release();
    return shader;
}

bool nearTexel(uint32_t texel, uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((texel >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

constexpr const char* kFunctionEffect = R"(
float4x4 transform : WORLDVIEWPROJECTION;
float4 place(float2 position : POSITION, float2 size : PSIZE) : COLOR { return float4(position, size.x, 1); }
float4 direction(float3 position : POSITION) : COLOR { return float4(position * 0.5 + 0.5, 1); }
texture made < string function = "place"; int width = 4; int height = 4; >;
float4 vertexMain(float4 position : POSITION) : POSITION { return mul(position, transform); }
float4 pixelMain() : COLOR { return 1; }
technique Main { pass p0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); } }
)";

// A texture function of an effect fills every texel of every level with its colour for the texel's centre
// and size, and a cube map's texels with the direction they point in; the device's target is left bound.
TEST(D3DXTextureShaderTest, FunctionsFillEveryLevelAndFace)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    IDirect3DSurface9* before = nullptr;
    device->GetRenderTarget(0, &before);

    ID3DXTextureShader* place = textureShader(kFunctionEffect, "place");
    ASSERT_NE(place, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_EQ(D3DXFillTextureTX(texture, place), D3D_OK);
    const struct {
        uint32_t level, x, y, expected;
    } texels[] = {
        {0, 3, 0, 0xFFDF2040},  // (0.875, 0.125), a texel 0.25 wide
        {0, 0, 3, 0xFF20DF40},
        {1, 0, 1, 0xFF40BF80},  // (0.25, 0.75), 0.5 wide
        {2, 0, 0, 0xFF8080FF},
    };
    for (const auto& t : texels) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(t.level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const uint32_t texel =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + t.y * locked.Pitch)[t.x];
        texture->UnlockRect(t.level);
        EXPECT_TRUE(nearTexel(texel, t.expected)) << "level " << t.level << ": " << std::hex << texel;
    }
    texture->Release();
    place->Release();

    ID3DXTextureShader* direction = textureShader(kFunctionEffect, "direction");
    ASSERT_NE(direction, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(device, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    ASSERT_EQ(D3DXFillCubeTextureTX(cube, direction), D3D_OK);
    // The top-left texel of the +x face points at (1, 0.5, 0.5), of the -z face at (0.5, 0.5, -1).
    for (const auto& [face, expected] : {std::pair{0u, 0xFFFFBFBFu}, std::pair{5u, 0xFFBFBF00u}}) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const uint32_t texel = *static_cast<const uint32_t*>(locked.pBits);
        cube->UnlockRect(face, 0);
        EXPECT_TRUE(nearTexel(texel, expected)) << "face " << face << ": " << std::hex << texel;
    }
    cube->Release();
    direction->Release();

    IDirect3DSurface9* after = nullptr;
    device->GetRenderTarget(0, &after);
    EXPECT_EQ(after, before);
    after->Release();
    before->Release();
}

// A function the text does not define, or one taking more than the position and size, is refused.
TEST(D3DXTextureShaderTest, AMissingFunctionIsRefused)
{
    const std::string effect = std::string(kFunctionEffect) + "float4 three(float2 a, float2 b, float c) : COLOR { return 0; }";
    for (const char* function : {"absent", "three"}) {
        SCOPED_TRACE(function);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCompileShader(effect.data(), uint32_t(effect.size()), nullptr, nullptr, function, "tx_1_0", 0,
                                    &code, &errors, nullptr),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(errors, nullptr);
        errors->Release();
    }
}

}  // namespace
