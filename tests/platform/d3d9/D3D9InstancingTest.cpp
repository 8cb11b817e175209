#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/d3d9/D3DXShader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Per copy: an offset in TEXCOORD8 and a colour in COLOR3, as instance data names them.
constexpr const char* kCopyVertexSource = R"(
struct VS_OUT { float4 position : POSITION; float4 colour : COLOR0; };
VS_OUT main(float3 position : POSITION, float4 offset : TEXCOORD8, float4 colour : COLOR3)
{
    VS_OUT o;
    o.position = float4(position + offset.xyz, 1);
    o.colour = colour;
    return o;
}
)";
constexpr const char* kColourPixelSource = "float4 main(float4 c : COLOR0) : COLOR { return c; }";

struct Code {
    Code(const char* source, const char* profile)
    {
        ID3DXBuffer* errors = nullptr;
        result = D3DXCompileShader(source, uint32_t(std::strlen(source)), nullptr, nullptr, "main", profile, 0, &code,
                                   &errors, nullptr);
        if (errors) {
            messages = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
    }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    ~Code()
    {
        if (code)
            code->Release();
    }
    const uint32_t* function() const { return static_cast<const uint32_t*>(code->GetBufferPointer()); }
    HRESULT result = E_FAIL;
    ID3DXBuffer* code = nullptr;
    std::string messages;
};

struct CopyRecord {
    float offset[4];
    float colour[4];
};

template <class Buffer>
void fill(Buffer* buffer, const void* data, size_t bytes)
{
    void* target = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &target, 0), D3D_OK);
    std::memcpy(target, data, bytes);
    buffer->Unlock();
}

// A quad a quarter of the target wide at the left edge, indexed, in stream 0; copies in stream 1.
struct InstancedQuad {
    explicit InstancedQuad(IDirect3DDevice9* device, uint32_t copies) : device(device)
    {
        const float quad[4][3] = {{-1, -0.5f, 0.5f}, {-1, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        EXPECT_EQ(device->CreateVertexBuffer(sizeof(quad), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->CreateIndexBuffer(sizeof(indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                            &indexBuffer, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->CreateVertexBuffer(copies * sizeof(CopyRecord), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                             D3DPOOL_DEFAULT, &copyBuffer, nullptr),
                  D3D_OK);
        fill(vertices, quad, sizeof(quad));
        fill(indexBuffer, indices, sizeof(indices));
        D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 8},
                                        {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 3},
                                        D3DDECL_END()};
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    }
    InstancedQuad(const InstancedQuad&) = delete;
    InstancedQuad& operator=(const InstancedQuad&) = delete;
    ~InstancedQuad()
    {
        for (IUnknown* object : {static_cast<IUnknown*>(vertices), static_cast<IUnknown*>(indexBuffer),
                                 static_cast<IUnknown*>(copyBuffer), static_cast<IUnknown*>(declaration)})
            if (object)
                object->Release();
    }
    HRESULT draw(uint32_t copies)
    {
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vertices, 0, 12);
        EXPECT_EQ(device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | copies), D3D_OK);
        device->SetIndices(indexBuffer);
        device->SetStreamSource(1, copyBuffer, 0, sizeof(CopyRecord));
        EXPECT_EQ(device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
        const HRESULT result = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        device->SetStreamSourceFreq(0, 1);
        device->SetStreamSourceFreq(1, 1);
        return result;
    }

    IDirect3DDevice9* device;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    IDirect3DVertexBuffer9* copyBuffer = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
};

}  // namespace

TEST(D3D9Instancing, OneIndexedDrawPlacesEachCopyWithItsOwnData)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    Code vertex(kCopyVertexSource, "vs_3_0");
    Code pixel(kColourPixelSource, "ps_3_0");
    ASSERT_EQ(vertex.result, D3D_OK) << vertex.messages;
    ASSERT_EQ(pixel.result, D3D_OK) << pixel.messages;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vertex.function(), &vertexShader), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(pixel.function(), &pixelShader), D3D_OK);

    InstancedQuad quad(device, 3);
    const CopyRecord copies[3] = {{{0, 0, 0, 0}, {1, 0, 0, 1}}, {{0.5f, 0, 0, 0}, {0, 1, 0, 1}},
                                  {{1.5f, 0, 0, 0}, {0, 0, 1, 1}}};
    fill(quad.copyBuffer, copies, sizeof(copies));
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(quad.draw(3), D3D_OK);
    device->EndScene();
    const std::vector<uint32_t> pixels = test.pixels();
    // Columns 0-15 the first copy, 16-31 the second, 48-63 the third; 32-47 and the rows above stay clear.
    EXPECT_EQ(pixels[32 * 64 + 8], kRed);
    EXPECT_EQ(pixels[32 * 64 + 24], kGreen);
    EXPECT_EQ(pixels[32 * 64 + 40], kBlack);
    EXPECT_EQ(pixels[32 * 64 + 56], kBlue);
    EXPECT_EQ(pixels[4 * 64 + 8], kBlack);

    // Two copies from a buffer of three: the third place stays clear.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(quad.draw(2), D3D_OK);
    device->EndScene();
    EXPECT_EQ(test.pixels()[32 * 64 + 56], kBlack);

    // More copies than the per-copy buffer holds: refused, nothing drawn.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(quad.draw(4), D3DERR_INVALIDCALL);
    device->EndScene();
    EXPECT_EQ(test.pixels()[32 * 64 + 8], kBlack);

    uint32_t setting = 0;
    EXPECT_EQ(device->GetStreamSourceFreq(1, &setting), D3D_OK);
    EXPECT_EQ(setting, 1u);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vertexShader->Release();
    pixelShader->Release();
}

TEST(D3D9Instancing, FrequenciesAndDeclarationsRefuseWhatCannotBeDrawn)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    ASSERT_GE(caps.MaxStreams, 2u);
    const auto streams = uint16_t(caps.MaxStreams);
    struct FrequencyCase {
        uint32_t stream;
        uint32_t setting;
        HRESULT expected;
    };
    for (const FrequencyCase& c : {FrequencyCase{0, 1, D3D_OK},
                                   FrequencyCase{0, D3DSTREAMSOURCE_INDEXEDDATA | 100, D3D_OK},
                                   FrequencyCase{0, D3DSTREAMSOURCE_INSTANCEDATA | 1, D3DERR_INVALIDCALL},
                                   FrequencyCase{0, D3DSTREAMSOURCE_INDEXEDDATA, D3DERR_INVALIDCALL},
                                   FrequencyCase{1, D3DSTREAMSOURCE_INSTANCEDATA | 1, D3D_OK},
                                   FrequencyCase{1, D3DSTREAMSOURCE_INDEXEDDATA | 2, D3DERR_INVALIDCALL},
                                   FrequencyCase{1, 2, D3DERR_INVALIDCALL},
                                   FrequencyCase{streams, 1, D3DERR_INVALIDCALL}})
        EXPECT_EQ(device->SetStreamSourceFreq(c.stream, c.setting), c.expected)
            << "stream " << c.stream << " setting " << std::hex << c.setting;

    const D3DVERTEXELEMENT9 position{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
    struct DeclarationCase {
        const char* what;
        std::vector<D3DVERTEXELEMENT9> elements;
    };
    std::vector<D3DVERTEXELEMENT9> unended(70, position);
    for (size_t i = 0; i < unended.size(); ++i)
        unended[i].UsageIndex = uint8_t(i % 16);
    const DeclarationCase refused[] = {
        {"no end marker", unended},
        {"unknown type", {{0, 0, 42, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()}},
        {"stream past the last", {{streams, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()}},
        {"usage twice", {position, position, D3DDECL_END()}},
    };
    for (const DeclarationCase& c : refused) {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(c.elements.data(), &declaration), D3DERR_INVALIDCALL) << c.what;
        EXPECT_EQ(declaration, nullptr) << c.what;
    }

    // Without a vertex shader a declaration needs a layout the fixed stages read; two-float positions are none.
    const D3DVERTEXELEMENT9 flat[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* unreadable = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(flat, &unreadable), D3D_OK);
    const float points[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    device->SetVertexShader(nullptr);
    device->SetVertexDeclaration(unreadable);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, points, 8), D3DERR_INVALIDCALL);
    device->EndScene();
    unreadable->Release();
    // A later FVF replaces the declaration.
    IDirect3DVertexDeclaration9* current = nullptr;
    device->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(device->GetVertexDeclaration(&current), D3D_OK);
    EXPECT_EQ(current, nullptr);
}

TEST(D3D9Instancing, DeclaratorFromFvfLaysOutTheFvfsVertex)
{
    struct Case {
        uint32_t fvf;
        std::vector<std::pair<uint8_t, uint8_t>> usages;  // usage, index in order
    };
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
         {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_NORMAL, 0}, {D3DDECLUSAGE_TEXCOORD, 0}}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1),
         {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}, {D3DDECLUSAGE_COLOR, 1}, {D3DDECLUSAGE_TEXCOORD, 0},
          {D3DDECLUSAGE_TEXCOORD, 1}}},
        {D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL,
         {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_BLENDWEIGHT, 0}, {D3DDECLUSAGE_BLENDINDICES, 0},
          {D3DDECLUSAGE_NORMAL, 0}}},
    };
    for (const Case& c : cases) {
        D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
        ASSERT_EQ(D3DXDeclaratorFromFVF(c.fvf, declaration), D3D_OK) << std::hex << c.fvf;
        size_t n = 0;
        while (declaration[n].Stream != 0xFF)
            ++n;
        ASSERT_EQ(n, c.usages.size()) << std::hex << c.fvf;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(declaration[i].Usage, c.usages[i].first) << std::hex << c.fvf << " element " << i;
            EXPECT_EQ(declaration[i].UsageIndex, c.usages[i].second) << std::hex << c.fvf << " element " << i;
        }
        EXPECT_EQ(D3DXGetDeclVertexSize(declaration, 0), D3DXGetFVFVertexSize(c.fvf)) << std::hex << c.fvf;
        EXPECT_EQ(D3DXGetDeclVertexSize(declaration, 1), 0u);
    }
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    EXPECT_EQ(D3DXDeclaratorFromFVF(D3DFVF_NORMAL, declaration), D3DERR_INVALIDCALL);
}

TEST(D3D9Instancing, FixedStagesDrawADeclarationMadeFromAnFvf)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    const Vertex quad[] = {{-1, -1, 0.5f, kGreen}, {-1, 1, 0.5f, kGreen}, {0, -1, 0.5f, kGreen}, {0, 1, 0.5f, kGreen}};
    D3DVERTEXELEMENT9 elements[MAX_FVF_DECL_SIZE];
    ASSERT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE, elements), D3D_OK);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    test.orthographicView();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetVertexDeclaration(declaration);
    uint32_t fvf = 1;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    device->EndScene();
    const std::vector<uint32_t> pixels = test.pixels();
    EXPECT_EQ(pixels[32 * 64 + 16], kGreen);
    EXPECT_EQ(pixels[32 * 64 + 48], kBlack);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    device->EndScene();
    EXPECT_EQ(test.pixels()[32 * 64 + 16], kGreen);
    declaration->Release();
}
