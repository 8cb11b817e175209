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
        {"structures past the parameter limit", "struct S { float a; float b; };\nS many[40000];\n" + body,
         "the parameters of many pass the limit"},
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


constexpr const char* kLightEffect = R"(
struct Light { bool on; int type; float3 diffuseColor; float4 position; float range; };
Light light : LIGHT0;
Light lights[3] : LIGHT;
float3 shades[2];
float4 vertexMain(float4 position : POSITION) : POSITION { return position; }
float4 singleMain() : COLOR { return light.on ? float4(light.diffuseColor, 1) : float4(0, 0, 0, 1); }
float4 thirdMain() : COLOR
{
    return lights[2].type == 1 ? float4(lights[2].diffuseColor * lights[2].range, 1) : float4(1, 1, 1, 1);
}
float4 shadeMain() : COLOR { return float4(shades[1], 1); }
technique Single { pass P0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 singleMain(); ZEnable = false; CullMode = None; } }
technique Third { pass P0 { VertexShader = compile vs_3_0 vertexMain(); PixelShader = compile ps_3_0 thirdMain(); ZEnable = false; CullMode = None; } }
technique Shade { pass P0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 shadeMain(); ZEnable = false; CullMode = None; } }
)";

// Structure parameters and arrays of them: their members and elements are parameters of their own, found
// from their parent or by path, and the compiled passes read what was set into them.
TEST(D3DXEffectTest, StructureMembersAndElementsAreParametersThePassesRead)
{
    D3DXEffectOutline outline;
    std::string error;
    ASSERT_TRUE(d3dxReadEffect(kLightEffect, outline, error)) << error;
    ASSERT_EQ(outline.structures.size(), 1u);
    ASSERT_EQ(outline.structures[0].members.size(), 5u);
    EXPECT_EQ(outline.structures[0].members[2].type, "float3");
    EXPECT_EQ(outline.structures[0].members[2].name, "diffuseColor");

    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, kLightEffect, uint32_t(std::strlen(kLightEffect)), nullptr, nullptr, 0,
                               nullptr, &effect, &errors),
              D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");

    const D3DXHANDLE light = effect->GetParameterBySemantic(nullptr, "LIGHT0");
    const D3DXHANDLE lights = effect->GetParameterByName(nullptr, "lights");
    ASSERT_NE(light, nullptr);
    ASSERT_NE(lights, nullptr);
    struct DescCase {
        D3DXHANDLE handle;
        const char* name;
        D3DXPARAMETER_CLASS parameterClass;
        uint32_t elements, members, columns, bytes;
    };
    const D3DXHANDLE diffuse = effect->GetParameterByName(light, "diffuseColor");
    const D3DXHANDLE third = effect->GetParameterElement(lights, 2);
    const DescCase descs[] = {
        {light, "light", D3DXPC_STRUCT, 0, 5, 1, 40},
        {lights, "lights", D3DXPC_STRUCT, 3, 5, 1, 120},
        {third, "lights", D3DXPC_STRUCT, 0, 5, 1, 40},
        {diffuse, "diffuseColor", D3DXPC_VECTOR, 0, 0, 3, 12},
    };
    for (const DescCase& c : descs) {
        SCOPED_TRACE(c.name);
        D3DXPARAMETER_DESC desc{};
        ASSERT_EQ(effect->GetParameterDesc(c.handle, &desc), D3D_OK);
        EXPECT_STREQ(desc.Name, c.name);
        EXPECT_EQ(desc.Class, c.parameterClass);
        EXPECT_EQ(desc.Elements, c.elements);
        EXPECT_EQ(desc.StructMembers, c.members);
        EXPECT_EQ(desc.Columns, c.columns);
        EXPECT_EQ(desc.Bytes, c.bytes);
    }
    // The same parameters by index and by path; nothing past the ends.
    EXPECT_EQ(effect->GetParameter(light, 2), diffuse);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "light.diffuseColor"), diffuse);
    EXPECT_EQ(effect->GetParameter(lights, 2), third);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "lights[2]"), third);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "lights[2].range"), effect->GetParameterByName(third, "range"));
    EXPECT_EQ(effect->GetParameterElement(lights, 3), nullptr);
    EXPECT_EQ(effect->GetParameterElement(light, 0), nullptr);
    EXPECT_EQ(effect->GetParameter(light, 5), nullptr);
    EXPECT_EQ(effect->GetParameterByName(light, "missing"), nullptr);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "diffuseColor"), nullptr);

    // Members set one by one, and the whole structure from its packed values.
    const float green[4] = {0, 1, 0, 1};
    ASSERT_EQ(effect->SetBool(effect->GetParameterByName(light, "on"), 1), D3D_OK);
    ASSERT_EQ(effect->SetVector(diffuse, green), D3D_OK);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Single")), D3D_OK);
    EXPECT_EQ(drawFullQuad(test, effect)[32 * 64 + 32], kGreen);
    const float packed[10] = {1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    ASSERT_EQ(effect->SetValue(light, packed, sizeof(packed)), D3D_OK);
    float read[3] = {};
    ASSERT_EQ(effect->GetFloatArray(diffuse, read, 3), D3D_OK);
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(drawFullQuad(test, effect)[32 * 64 + 32], kRed);
    ASSERT_EQ(effect->SetBool(effect->GetParameterByName(nullptr, "light.on"), 0), D3D_OK);
    EXPECT_EQ(drawFullQuad(test, effect)[32 * 64 + 32], kBlack);

    // An element's members reach that element only.
    const float blueHalf[4] = {0, 0, 0.5f, 1};
    const float red[4] = {1, 0, 0, 1};
    const D3DXHANDLE second = effect->GetParameterElement(lights, 1);
    effect->SetInt(effect->GetParameterByName(second, "type"), 1);
    effect->SetVector(effect->GetParameterByName(second, "diffuseColor"), red);
    effect->SetInt(effect->GetParameterByName(third, "type"), 1);
    effect->SetVector(effect->GetParameterByName(third, "diffuseColor"), blueHalf);
    effect->SetFloat(effect->GetParameterByName(nullptr, "lights[2].range"), 2.0f);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Third")), D3D_OK);
    EXPECT_EQ(drawFullQuad(test, effect)[32 * 64 + 32], kBlue);

    // An element of an array of values writes its own slice of the array.
    const float yellow[4] = {1, 1, 0, 1};
    const D3DXHANDLE shade = effect->GetParameterElement(effect->GetParameterByName(nullptr, "shades"), 1);
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "shades[1]"), shade);
    ASSERT_EQ(effect->SetVector(shade, yellow), D3D_OK);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Shade")), D3D_OK);
    EXPECT_EQ(drawFullQuad(test, effect)[32 * 64 + 32], 0xFFFFFF00u);
    effect->Release();
}

}  // namespace
