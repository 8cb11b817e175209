#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/d3d9/D3DXShader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* kVertexSource = R"(
float4x4 worldViewProjection;
float4 tint : register(c8);
struct VS_OUT { float4 position : POSITION; float2 uv : TEXCOORD0; };
VS_OUT main(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.position = mul(position, worldViewProjection);
    o.uv = uv;
    return o;
}
)";

constexpr const char* kColourSource = R"(
float4 color;
float4 main() : COLOR { return color; }
)";

constexpr const char* kTextureSource = R"(
sampler2D picture : register(s1);
float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(picture, uv); }
)";

// Compiled code and table of one stage; failures keep the messages.
struct Compiled {
    Compiled(const std::string& source, const char* profile, ID3DXInclude* include = nullptr,
             D3DXCompileBounds* bounds = nullptr)
    {
        result = D3DXCompileShader(source.data(), uint32_t(source.size()), nullptr, include, "main", profile, 0,
                                   &code, &errors, &table, bounds);
        if (errors)
            messages = static_cast<const char*>(errors->GetBufferPointer());
    }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled()
    {
        for (IUnknown* object : {static_cast<IUnknown*>(code), static_cast<IUnknown*>(errors),
                                 static_cast<IUnknown*>(table)})
            if (object)
                object->Release();
    }
    const uint32_t* function() const { return static_cast<const uint32_t*>(code->GetBufferPointer()); }

    HRESULT result = E_FAIL;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    std::string messages;
};

// Gives the same text for every name, counting opens and closes.
struct TextInclude final : ID3DXInclude {
    explicit TextInclude(std::string given) : text(std::move(given)) {}
    HRESULT Open(D3DXINCLUDE_TYPE, const char*, const void*, const void** data, uint32_t* bytes) override
    {
        *data = text.data();
        *bytes = uint32_t(text.size());
        ++opened;
        return S_OK;
    }
    HRESULT Close(const void*) override
    {
        ++closed;
        return S_OK;
    }
    std::string text;
    int opened = 0;
    int closed = 0;
};

struct ScreenVertex {
    float x, y, z;
    float u, v;
};

// A quad over the left half of the target, x from -1 to 0.
void drawLeftHalf(IDirect3DDevice9* device)
{
    const ScreenVertex quad[] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {0, -1, 0.5f, 1, 1}, {0, 1, 0.5f, 1, 0}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
}

TEST(D3DXShaderTest, ConstantTableDescribesRegistersClassesAndSamplers)
{
    Compiled vertex(kVertexSource, "vs_3_0");
    ASSERT_EQ(vertex.result, D3D_OK) << vertex.messages;
    Compiled pixel(kTextureSource, "ps_2_0");
    ASSERT_EQ(pixel.result, D3D_OK) << pixel.messages;
    struct Case {
        ID3DXConstantTable* table;
        const char* name;
        D3DXREGISTER_SET set;
        uint32_t index;
        uint32_t count;
        D3DXPARAMETER_CLASS parameterClass;
        D3DXPARAMETER_TYPE type;
    };
    const Case cases[] = {
        {vertex.table, "worldViewProjection", D3DXRS_FLOAT4, 0, 4, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
        {vertex.table, "tint", D3DXRS_FLOAT4, 8, 1, D3DXPC_VECTOR, D3DXPT_FLOAT},
        {pixel.table, "picture", D3DXRS_SAMPLER, 1, 1, D3DXPC_OBJECT, D3DXPT_SAMPLER2D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DXHANDLE handle = c.table->GetConstantByName(nullptr, c.name);
        ASSERT_NE(handle, nullptr);
        D3DXCONSTANT_DESC desc{};
        uint32_t count = 0;
        ASSERT_EQ(c.table->GetConstantDesc(handle, &desc, &count), D3D_OK);
        EXPECT_STREQ(desc.Name, c.name);
        EXPECT_EQ(desc.RegisterSet, c.set);
        EXPECT_EQ(desc.RegisterIndex, c.index);
        EXPECT_EQ(desc.RegisterCount, c.count);
        EXPECT_EQ(desc.Class, c.parameterClass);
        EXPECT_EQ(desc.Type, c.type);
    }
    EXPECT_EQ(pixel.table->GetSamplerIndex(pixel.table->GetConstantByName(nullptr, "picture")), 1u);
    EXPECT_EQ(vertex.table->GetConstantByName(nullptr, "missing"), nullptr);
    ID3DXConstantTable* again = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(vertex.function(), &again), D3D_OK);
    D3DXCONSTANTTABLE_DESC desc{};
    again->GetDesc(&desc);
    EXPECT_EQ(desc.Constants, 2u);
    again->Release();
}

// A structure's members and an array of structures' elements are constants below it, each at its own
// registers, also found by path; an array of float3 keeps one register an element.
TEST(D3DXShaderTest, StructureConstantsListTheirMembersAndElements)
{
    Compiled pixel(R"(
struct Light { float4 diffuseColor; float range; };
Light lights[2];
float3 shades[2];
float4 main() : COLOR { return lights[1].diffuseColor * lights[1].range + lights[0].range + float4(shades[1], 0); }
)",
                   "ps_3_0");
    ASSERT_EQ(pixel.result, D3D_OK) << pixel.messages;
    ID3DXConstantTable* table = pixel.table;
    D3DXCONSTANTTABLE_DESC tableDesc{};
    table->GetDesc(&tableDesc);
    EXPECT_EQ(tableDesc.Constants, 2u);
    const D3DXHANDLE lights = table->GetConstantByName(nullptr, "lights");
    ASSERT_NE(lights, nullptr);
    const D3DXHANDLE second = table->GetConstantElement(lights, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(table->GetConstantElement(lights, 2), nullptr);
    EXPECT_EQ(table->GetConstant(second, 1), table->GetConstantByName(nullptr, "lights[1].range"));
    EXPECT_EQ(table->GetConstantByName(second, "range"), table->GetConstant(second, 1));
    struct Case {
        D3DXHANDLE handle;
        const char* name;
        D3DXPARAMETER_CLASS parameterClass;
        uint32_t registerIndex, elements, members;
    };
    const Case cases[] = {
        {lights, "lights", D3DXPC_STRUCT, 0, 2, 2},
        {second, "lights", D3DXPC_STRUCT, 2, 1, 2},
        {table->GetConstant(second, 0), "diffuseColor", D3DXPC_VECTOR, 2, 1, 0},
        {table->GetConstant(second, 1), "range", D3DXPC_SCALAR, 3, 1, 0},
        {table->GetConstantByName(nullptr, "shades"), "shades", D3DXPC_VECTOR, 4, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXCONSTANT_DESC desc{};
        ASSERT_EQ(table->GetConstantDesc(c.handle, &desc, nullptr), D3D_OK);
        EXPECT_STREQ(desc.Name, c.name);
        EXPECT_EQ(desc.Class, c.parameterClass);
        EXPECT_EQ(desc.RegisterIndex, c.registerIndex);
        EXPECT_EQ(desc.Elements, c.elements);
        EXPECT_EQ(desc.StructMembers, c.members);
    }
}

TEST(D3DXShaderTest, HostileAndUnsupportedSourcesFailWithTheirError)
{
    TextInclude self("#include \"self.hlsl\"\n");
    TextInclude huge(std::string(2 << 20, ' '));
    struct Case {
        const char* name;
        std::string source;
        const char* profile;
        ID3DXInclude* include;
        const char* message;
    };
    const Case cases[] = {
        {"syntax", "float4 main( : COLOR { return 1; }", "ps_2_0", nullptr, "error"},
        {"2 MiB source", std::string(2 << 20, ' ') + kColourSource, "ps_2_0", nullptr, "passes the limit"},
        {"nested includes", "#include \"self.hlsl\"\n", "ps_2_0", &self, "nested deeper than 16"},
        {"2 MiB include", "#include \"huge.hlsl\"\n", "ps_2_0", &huge, "passes the source limit"},
        {"include without a handler", "#include \"other.hlsl\"\n", "ps_2_0", nullptr, "without an include handler"},
        {"profile", kColourSource, "gs_4_0", nullptr, "unknown profile"},
        {"global declared again", "float4x4 a; float a", "ps_2_0", nullptr, "redefinition of a"},
        {"global named again in a broken declaration", "float4x4 a;\nfloat4 t : reg b a c", "ps_2_0", nullptr,
         "redefinition of a"},
        {"source the front end stops on", "float n(float[", "ps_2_0", nullptr, "stopped on this source"},
        {"global declared again by a macro", "#define D float a;\nfloat4 a; D", "ps_2_0", nullptr,
         "redefinition of a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compiled compiled(c.source, c.profile, c.include);
        EXPECT_EQ(compiled.result, D3DXERR_INVALIDDATA);
        EXPECT_EQ(compiled.code, nullptr);
        EXPECT_NE(compiled.messages.find(c.message), std::string::npos) << compiled.messages;
    }
    EXPECT_LE(self.opened, 17);
    EXPECT_EQ(self.closed, self.opened);
    EXPECT_EQ(huge.closed, huge.opened);
}

TEST(D3DXShaderTest, IncludesComeFromTheCallersHandler)
{
    TextInclude header("float4 color;\n");
    Compiled compiled("#include \"colour.h\"\nfloat4 main() : COLOR { return color; }", "ps_2_0", &header);
    ASSERT_EQ(compiled.result, D3D_OK) << compiled.messages;
    EXPECT_NE(compiled.table->GetConstantByName(nullptr, "color"), nullptr);
    EXPECT_EQ(header.opened, 1);
    EXPECT_EQ(header.closed, 1);
}

// While the compiler runs (asking for an include), the write end of a pipe this process no longer holds must
// read as closed: the compiler got no copy of it.
TEST(D3DXShaderTest, TheCompilerHoldsNoneOfTheCallersDescriptors)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    struct Watch final : ID3DXInclude {
        HRESULT Open(D3DXINCLUDE_TYPE, const char*, const void*, const void** data, uint32_t* bytes) override
        {
            close(writeEnd);
            pollfd reading{readEnd, POLLIN, 0};
            hungUp = poll(&reading, 1, 0) == 1 && (reading.revents & POLLHUP) != 0;
            *data = text;
            *bytes = uint32_t(std::strlen(text));
            return S_OK;
        }
        HRESULT Close(const void*) override { return S_OK; }
        const char* text = "float4 color;\n";
        int readEnd = -1;
        int writeEnd = -1;
        bool hungUp = false;
    } watch;
    watch.readEnd = ends[0];
    watch.writeEnd = ends[1];
    Compiled compiled("#include \"colour.h\"\nfloat4 main() : COLOR { return color; }", "ps_2_0", &watch);
    close(ends[0]);
    EXPECT_EQ(compiled.result, D3D_OK) << compiled.messages;
    EXPECT_TRUE(watch.hungUp);
}

// A stop request ends a compile under way (here while the compiler waits for an include) and refuses the
// next; the compile time left to a caller's shaders shrinks with each compile and refuses them at none.
TEST(D3DXShaderTest, TheCallersBoundsEndAndRefuseCompiles)
{
    std::atomic<bool> stop{false};
    D3DXCompileBounds bounds;
    bounds.stop = &stop;
    bounds.left = std::chrono::minutes(10);
    Compiled first(kColourSource, "ps_2_0", nullptr, &bounds);
    ASSERT_EQ(first.result, D3D_OK) << first.messages;
    EXPECT_LT(bounds.left, std::chrono::minutes(10));

    struct Stopping final : ID3DXInclude {
        HRESULT Open(D3DXINCLUDE_TYPE, const char*, const void*, const void** data, uint32_t* bytes) override
        {
            flag->store(true);
            *data = text;
            *bytes = uint32_t(std::strlen(text));
            return S_OK;
        }
        HRESULT Close(const void*) override { return S_OK; }
        const char* text = "float4 color;\n";
        std::atomic<bool>* flag = nullptr;
    } stopping;
    stopping.flag = &stop;
    Compiled stopped("#include \"colour.h\"\nfloat4 main() : COLOR { return color; }", "ps_2_0", &stopping, &bounds);
    EXPECT_EQ(stopped.result, D3DXERR_INVALIDDATA);
    EXPECT_NE(stopped.messages.find("the compile was stopped"), std::string::npos) << stopped.messages;
    Compiled refused(kColourSource, "ps_2_0", nullptr, &bounds);
    EXPECT_NE(refused.messages.find("the compile was stopped"), std::string::npos) << refused.messages;

    stop = false;
    bounds.left = std::chrono::steady_clock::duration::zero();
    Compiled late(kColourSource, "ps_2_0", nullptr, &bounds);
    EXPECT_EQ(late.result, D3DXERR_INVALIDDATA);
    EXPECT_NE(late.messages.find("compile time in all"), std::string::npos) << late.messages;
}

TEST(D3DXShaderTest, TwoThreadsCompileAtOnce)
{
    HRESULT results[2] = {E_FAIL, E_FAIL};
    std::thread first([&] { results[0] = Compiled(kVertexSource, "vs_2_0").result; });
    std::thread second([&] { results[1] = Compiled(kTextureSource, "ps_3_0").result; });
    first.join();
    second.join();
    EXPECT_EQ(results[0], D3D_OK);
    EXPECT_EQ(results[1], D3D_OK);
}

TEST(D3DXShaderTest, ShadersDrawTheirParametersAndTextures)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(D3DXGetVertexShaderProfile(device), "vs_3_0");
    Compiled vertex(kVertexSource, "vs_3_0");
    Compiled colour(kColourSource, "ps_3_0");
    Compiled textured(kTextureSource, "ps_3_0");
    ASSERT_EQ(vertex.result, D3D_OK) << vertex.messages;
    ASSERT_EQ(colour.result, D3D_OK) << colour.messages;
    ASSERT_EQ(textured.result, D3D_OK) << textured.messages;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* colourShader = nullptr;
    IDirect3DPixelShader9* textureShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vertex.function(), &vertexShader), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(colour.function(), &colourShader), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(textured.function(), &textureShader), D3D_OK);
    IDirect3DPixelShader9* wrongStage = nullptr;
    EXPECT_EQ(device->CreatePixelShader(vertex.function(), &wrongStage), D3DERR_INVALIDCALL);
    EXPECT_EQ(wrongStage, nullptr);

    // A translation by +1 in x, written as D3DX writes a row-vector matrix: the left half lands on the right.
    D3DXMATRIX translation{};
    D3DXMatrixIdentity(&translation);
    translation.m[3][0] = 1.0f;
    const D3DXHANDLE matrix = vertex.table->GetConstantByName(nullptr, "worldViewProjection");
    ASSERT_EQ(vertex.table->SetMatrix(device, matrix, &translation), D3D_OK);
    const float green[4] = {0, 1, 0, 1};
    ASSERT_EQ(colour.table->SetVector(device, colour.table->GetConstantByName(nullptr, "color"), green), D3D_OK);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(colourShader);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    drawLeftHalf(device);
    device->EndScene();
    std::vector<uint32_t> pixels = test.pixels();
    EXPECT_EQ(pixels[32 * 64 + 48], kGreen);
    EXPECT_EQ(pixels[32 * 64 + 16], kBlack);

    // Pixel centres where Direct3D has them: a left edge a quarter pixel in leaves pixel 0 out.
    translation.m[3][0] = 0.5f / 64.0f;
    vertex.table->SetMatrix(device, matrix, &translation);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    drawLeftHalf(device);
    device->EndScene();
    pixels = test.pixels();
    EXPECT_EQ(pixels[32 * 64 + 0], kBlack);
    EXPECT_EQ(pixels[32 * 64 + 1], kGreen);
    translation.m[3][0] = 1.0f;
    vertex.table->SetMatrix(device, matrix, &translation);

    // A red texture on sampler 1, read through the texture coordinates the vertex shader passes on.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = kRed;
    texture->UnlockRect(0);
    device->SetTexture(1, texture);
    device->SetPixelShader(textureShader);
    device->BeginScene();
    drawLeftHalf(device);
    device->EndScene();
    pixels = test.pixels();
    EXPECT_EQ(pixels[32 * 64 + 48], kRed);

    // A pixel shader alone takes the fixed vertex stage: screen positions, vertex colour and coordinates.
    Compiled alone("float4 main(float4 c : COLOR0, float2 uv : TEXCOORD0) : COLOR { return float4(c.b, uv.x, 0, 1); }",
                   "ps_3_0");
    ASSERT_EQ(alone.result, D3D_OK) << alone.messages;
    IDirect3DPixelShader9* aloneShader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(alone.function(), &aloneShader), D3D_OK);
    struct Pretransformed {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    const Pretransformed quad[] = {{0, 0, 0.5f, 1, kBlue, 0, 0}, {32, 0, 0.5f, 1, kBlue, 1, 0},
                                   {0, 64, 0.5f, 1, kBlue, 0, 1}, {32, 64, 0.5f, 1, kBlue, 1, 1}};
    device->SetVertexShader(nullptr);
    device->SetPixelShader(aloneShader);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Pretransformed)), D3D_OK);
    device->EndScene();
    pixels = test.pixels();
    EXPECT_EQ(pixels[32 * 64 + 0] & 0xFFFF0000, 0xFFFF0000);
    EXPECT_LT((pixels[32 * 64 + 0] >> 8) & 0xFF, 16u);
    EXPECT_GT((pixels[32 * 64 + 31] >> 8) & 0xFF, 230u);
    EXPECT_EQ(pixels[32 * 64 + 48], kBlack);
    aloneShader->Release();

    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(1, nullptr);
    texture->Release();
    vertexShader->Release();
    colourShader->Release();
    textureShader->Release();
}

}  // namespace
