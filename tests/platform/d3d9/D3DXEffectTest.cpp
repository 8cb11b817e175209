#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/d3d9/D3DXEffect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kEffect = R"(
// Flat colour or a texture over a quad.
float4x4 transform : WORLDVIEWPROJECTION;
float4 colour : DIFFUSE < string UIName = "Colour"; float UIMin = 0.5; > = {1, 0, 0, 1};
texture picture : DIFFUSEMAP < string ResourceName = "picture.png"; float2 ViewportRatio = {0.5, 0.5}; >;
sampler2D pictureSampler = sampler_state { Texture = <picture>; MinFilter = Point; MagFilter = Point; };

struct VS_OUT { float4 position : POSITION; float2 uv : TEXCOORD0; };
VS_OUT vertexMain(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.position = mul(position, transform);
    o.uv = uv;
    return o;
}
float4 flatMain() : COLOR { return colour; }
float4 texturedMain(float2 uv : TEXCOORD0) : COLOR { return tex2D(pictureSampler, uv); }

technique Flat < string Script = "Pass=P0;"; >
{
    pass P0
    {
        VertexShader = compile vs_2_0 vertexMain();
        PixelShader = compile ps_2_0 flatMain();
        CullMode = None;
        ZEnable = false;
    }
}
technique Textured
{
    pass P0 < string Note = "one pass"; >
    {
        VertexShader = compile vs_3_0 vertexMain();
        PixelShader = compile ps_3_0 texturedMain();
        ZEnable = false;
    }
}
)";

struct Vertex {
    float x, y, z;
    float u, v;
};

std::vector<uint32_t> drawFullQuad(D3D9TestDevice& test, ID3DXEffect* effect)
{
    IDirect3DDevice9* device = test.device;
    const Vertex quad[] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    uint32_t passes = 0;
    EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(effect->BeginPass(0), D3D_OK);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    effect->EndPass();
    effect->End();
    device->EndScene();
    return test.pixels();
}

// A 2 x 2 texture of one colour; null when the device refuses it.
IDirect3DTexture9* solidTexture(IDirect3DDevice9* device, D3DCOLOR colour)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTexture(device, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
        return nullptr;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        return nullptr;
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = colour;
    texture->UnlockRect(0);
    return texture;
}

TEST(D3DXEffectTest, ReaderTakesDeclarationsAnnotationsTechniquesAndPasses)
{
    D3DXEffectOutline outline;
    std::string error;
    ASSERT_TRUE(d3dxReadEffect(kEffect, outline, error)) << error;
    ASSERT_EQ(outline.declarations.size(), 4u);
    EXPECT_EQ(outline.declarations[1].name, "colour");
    EXPECT_EQ(outline.declarations[1].semantic, "DIFFUSE");
    ASSERT_EQ(outline.declarations[1].annotations.size(), 2u);
    EXPECT_EQ(outline.declarations[1].annotations[0].text, "Colour");
    EXPECT_EQ(outline.declarations[1].annotations[1].values, std::vector<float>{0.5f});
    EXPECT_EQ(outline.declarations[2].type, "texture");
    EXPECT_EQ(outline.declarations[2].annotations[1].values, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(outline.declarations[3].samplerStates.front(), std::make_pair(std::string("Texture"),
                                                                           std::string("picture")));
    ASSERT_EQ(outline.techniques.size(), 2u);
    EXPECT_EQ(outline.techniques[0].annotations[0].text, "Pass=P0;");
    const D3DXEffectPass& pass = outline.techniques[1].passes[0];
    EXPECT_EQ(pass.vertexEntry, "vertexMain");
    EXPECT_EQ(pass.pixelProfile, "ps_3_0");
    EXPECT_EQ(pass.annotations[0].text, "one pass");
    // What the reader took is blanked for the compiler, line for line.
    EXPECT_EQ(outline.hlsl.find("technique"), std::string::npos);
    EXPECT_EQ(outline.hlsl.find("sampler_state"), std::string::npos);
    EXPECT_EQ(outline.hlsl.find("UIName"), std::string::npos);
    EXPECT_EQ(std::count(outline.hlsl.begin(), outline.hlsl.end(), '\n'),
              std::count(kEffect, kEffect + std::strlen(kEffect), '\n'));
}

TEST(D3DXEffectTest, BadEffectsFailWithTheirError)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    const std::string body = std::string(kEffect).substr(0, std::string(kEffect).find("technique Flat"));
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"unfinished technique", body + "technique T { pass P { CullMode = None; ", "effect("},
        {"entry arguments", body + "technique T { pass { PixelShader = compile ps_2_0 flatMain(1); } }",
         "takes no arguments"},
        {"pass that does not compile", body + "technique T { pass { PixelShader = compile ps_2_0 missing(); } }",
         "missing"},
        {"2 MiB effect", std::string(2 << 20, ' ') + kEffect, "passes the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCreateEffect(test.device, c.text.data(), uint32_t(c.text.size()), nullptr, nullptr, 0, nullptr,
                                   &effect, &errors),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(effect, nullptr);
        ASSERT_NE(errors, nullptr);
        const std::string messages = static_cast<const char*>(errors->GetBufferPointer());
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        errors->Release();
    }
}

TEST(D3DXEffectTest, EffectDrawsItsColourParameterAndSamplerTexture)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, kEffect, uint32_t(std::strlen(kEffect)), nullptr, nullptr, 0, nullptr, &effect,
                               &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");

    D3DXEFFECT_DESC desc{};
    effect->GetDesc(&desc);
    EXPECT_EQ(desc.Techniques, 2u);
    const D3DXHANDLE colour = effect->GetParameterBySemantic(nullptr, "diffuse");
    ASSERT_NE(colour, nullptr);
    const char* label = nullptr;
    ASSERT_EQ(effect->GetString(effect->GetAnnotationByName(colour, "UIName"), &label), D3D_OK);
    EXPECT_STREQ(label, "Colour");
    D3DXHANDLE technique = nullptr;
    ASSERT_EQ(effect->FindNextValidTechnique(nullptr, &technique), D3D_OK);
    EXPECT_EQ(effect->SetTechnique(technique), D3D_OK);

    D3DXMATRIX identity{};
    D3DXMatrixIdentity(&identity);
    effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "WorldViewProjection"), &identity);
    const float green[4] = {0, 1, 0, 1};
    ASSERT_EQ(effect->SetVector(colour, green), D3D_OK);
    EXPECT_EQ(drawFullQuad(test, effect)[32 * 64 + 32], kGreen);

    IDirect3DTexture9* texture = solidTexture(device, kBlue);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "picture"), texture), D3D_OK);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Textured")), D3D_OK);
    EXPECT_EQ(drawFullQuad(test, effect)[32 * 64 + 32], kBlue);

    device->SetTexture(0, nullptr);
    texture->Release();
    effect->Release();
}

// A sampler that names no texture reads the one the caller bound on its stage; one that names a texture
// parameter binds that parameter's (none while it is unset).
TEST(D3DXEffectTest, SamplersWithoutATextureReadTheCallersStage)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    const std::string text = std::string(kEffect) + R"(
sampler2D stage1 : register(s1);
float4 stageMain(float2 uv : TEXCOORD0) : COLOR { return tex2D(stage1, uv); }
technique Stage { pass P0 { VertexShader = compile vs_3_0 vertexMain(); PixelShader = compile ps_3_0 stageMain(); ZEnable = false; } }
)";
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, text.data(), uint32_t(text.size()), nullptr, nullptr, 0, nullptr, &effect,
                               nullptr),
              D3D_OK);
    D3DXMATRIX identity{};
    D3DXMatrixIdentity(&identity);
    effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "WorldViewProjection"), &identity);
    IDirect3DTexture9* texture = solidTexture(device, kRed);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(device->SetTexture(1, texture), D3D_OK);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Stage")), D3D_OK);
    EXPECT_EQ(drawFullQuad(test, effect)[32 * 64 + 32], kRed);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(1, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    if (bound)
        bound->Release();

    // The textured technique's sampler names "picture", which holds no texture: its stage is emptied.
    device->SetTexture(0, texture);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Textured")), D3D_OK);
    drawFullQuad(test, effect);
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    device->SetTexture(1, nullptr);
    texture->Release();
    effect->Release();
}

}  // namespace
