#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/d3d9/D3DXShader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Assembled code of one program; a failure keeps the messages.
struct Assembled {
    explicit Assembled(const std::string& source)
    {
        result = D3DXAssembleShader(source.data(), uint32_t(source.size()), nullptr, nullptr, 0, &code, &errors);
        if (errors)
            messages = static_cast<const char*>(errors->GetBufferPointer());
    }
    Assembled(const Assembled&) = delete;
    Assembled& operator=(const Assembled&) = delete;
    ~Assembled()
    {
        if (code)
            code->Release();
        if (errors)
            errors->Release();
    }
    const uint32_t* function() const { return static_cast<const uint32_t*>(code->GetBufferPointer()); }

    HRESULT result = E_FAIL;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    std::string messages;
};

bool nearColour(uint32_t pixel, uint32_t expected)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((pixel >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

// Every version's programs draw a quad over the whole target in the colour they compute: from the vertex
// colour, defined and set constants, a texture, relative addressing, loops, branches and modifiers.
TEST(D3DXAssemblerTest, AssemblyProgramsDrawTheColoursTheyCompute)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    constexpr const char* kPassVs11 = "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                                      "m4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\n";
    constexpr const char* kPassVs30 = "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_position o0\ndcl_color o1\n"
                                      "mov o0, v0\nmov o1, v1\n";
    constexpr const char* kColourPs20 = "ps_2_0\ndcl v0\nmov oC0, v0\n";
    const struct {
        const char* name;
        const char* vertex;
        const char* pixel;
        uint32_t expected;
    } cases[] = {
        {"vertex colour through 1.1 programs", kPassVs11, "ps_1_1\nmov r0, v0\n", kGreen},
        {"a texture in 1.1", kPassVs11, "ps.1.1\ntex t0\nmov r0, t0 ; sampled\n", kBlue},
        {"a texture in 1.4", kPassVs11, "ps_1_4\ntexld r0, t0\n", kBlue},
        {"a texture in 2.0", kPassVs11, "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n", kBlue},
        {"1.x modifiers", kPassVs11, "ps_1_1\ndef c0, 0.25, 0.5, 0, 0.5\nmov_x2 r0, c0\n", 0xFF80FF00},
        {"a defined constant and mad", "vs_2_0\ndcl_position v0\ndcl_color v1\ndef c10, 0, 0.5, 1, 1\n"
                                       "mov oPos, v0\nmad oD0, v1, c10.x, c10\n",
         kColourPs20, 0xFF0080FF},
        {"relative addressing of set constants", "vs_2_0\ndcl_position v0\ndef c5, 2, 0, 0, 0\n"
                                                 "mov oPos, v0\nmova a0.x, c5.x\nmov oD0, c[a0.x + 8]\n",
         kColourPs20, kYellow},
        {"cmp per component", kPassVs11, "ps_2_0\ndef c0, -1, 1, 0, 1\ncmp r0, c0, c0.y, c0.z\nmov oC0, r0\n",
         0xFF00FFFF},
        {"a 3.0 loop and branch",
         kPassVs30,
         "ps_3_0\ndefi i0, 4, 0, 1, 0\ndef c0, 0.25, 0, 1, 0.5\nmov r0, c0.y\nrep i0\n  add r0.x, r0.x, c0.x\n"
         "endrep\nif_gt r0.x, c0.w\n  mov oC0, c0.zyyz\nelse\n  mov oC0, c0.yyzz\nendif\n",
         kRed},
    };

    // A 1 x 1 blue texture on sampler 0, the set constant c10 yellow, and c0..c3 the identity.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<uint32_t*>(locked.pBits) = kBlue;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float yellow[4] = {1, 1, 0, 1};
    device->SetVertexShaderConstantF(0, identity, 4);
    device->SetVertexShaderConstantF(10, yellow, 1);

    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
        float u, v;
    };
    const Vertex quad[] = {{-1, -1, 0.5f, kGreen, 0, 1}, {-1, 1, 0.5f, kGreen, 0, 0},
                           {1, -1, 0.5f, kGreen, 1, 1}, {1, 1, 0.5f, kGreen, 1, 0}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Assembled vertex(c.vertex);
        Assembled pixel(c.pixel);
        ASSERT_EQ(vertex.result, D3D_OK) << vertex.messages;
        ASSERT_EQ(pixel.result, D3D_OK) << pixel.messages;
        IDirect3DVertexShader9* vertexShader = nullptr;
        IDirect3DPixelShader9* pixelShader = nullptr;
        ASSERT_EQ(device->CreateVertexShader(vertex.function(), &vertexShader), D3D_OK);
        ASSERT_EQ(device->CreatePixelShader(pixel.function(), &pixelShader), D3D_OK);
        device->SetVertexShader(vertexShader);
        device->SetPixelShader(pixelShader);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        device->EndScene();
        const uint32_t centre = test.pixels()[32 * 64 + 32];
        EXPECT_TRUE(nearColour(centre, c.expected)) << std::hex << centre << " for " << c.expected;
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        vertexShader->Release();
        pixelShader->Release();
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// What cannot be translated fails with the line it is on; nothing is compiled.
TEST(D3DXAssemblerTest, AssemblyItCannotTakeFailsWithItsLine)
{
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"vs_2_0\ndcl_position v0\n\nfrob r0, v0\n", "line 4: error: unknown instruction \"frob\""},
        {"mov r0, c0\n", "line 1: error: the program must begin with its version"},
        {"vs_4_0\n", "line 1: error: the program must begin with its version"},
        {"// texture bump\nps_1_1\ntex t0\ntexbem t1, t0\n", "line 4: error: unknown instruction \"texbem\""},
        {"vs_2_0\nmov oPos, v3\n", "line 2: error: input v3 is not declared"},
        {"vs_1_1\ndcl_position v0\nmov oPos, v0.xq\n", "line 3: error: bad swizzle"},
        {"ps_2_0\nmov oC0, c0\nmov r0.yx, c0\n", "line 3: error: bad write mask"},
        {"ps_3_0\ndefi i0, 2, 0, 1, 0\nrep i0\nmov oC0, c0\n", "line 3: error: rep is not closed"},
        {"ps_3_0\nrep i1\nendrep\n", "line 2: error: rep takes an integer constant defined in the program"},
        {"vs_2_0\ndcl_position v0\nmov oPos, c[a0.x + 999]\n", "line 3: error: bad relative index"},
        {"vs_2_0\ncall l0\n", "line 2: error: call (subroutines) is not translated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Assembled assembled(c.source);
        EXPECT_EQ(assembled.result, D3DXERR_INVALIDDATA);
        EXPECT_EQ(assembled.code, nullptr);
        EXPECT_NE(assembled.messages.find(c.message), std::string::npos) << assembled.messages;
    }
}

}  // namespace
