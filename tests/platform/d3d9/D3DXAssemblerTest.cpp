/*
 * Feeds shader assembly text to D3DXAssembleShader and checks the result, for the drawing tests by
 * reading back a pixel. Assembled holds the output of one program, and drawThrough turns a vertex
 * and a pixel program into device shaders for a quad over the 64 x 64 target. expectColours runs a
 * table of such pairs and compares one pixel of each; the depth and texture-addressing tests loop
 * over drawThrough themselves because they need more state per case. Constants and textures that a
 * program reads must be set on the device before its draw. The last two tests draw nothing and
 * look only at the result, code and messages.
 */
#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/d3d9/D3DXShader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Assembled code of one program; a failure keeps the messages.
struct Assembled {
    // Does not assert, because some tests expect the failure. The caller checks result before it
    // uses code.
    explicit Assembled(const std::string& source)
    {
        result = D3DXAssembleShader(source.data(), uint32_t(source.size()), nullptr, nullptr, 0, &code, &errors);
        // The text is copied into a string, so messages can be streamed into a failure without
        // touching the buffer. It stays empty when the assembler returned no error buffer.
        if (errors)
            messages = static_cast<const char*>(errors->GetBufferPointer());
    }
    // The destructor releases both buffers, so a copy would release them a second time.
    Assembled(const Assembled&) = delete;
    Assembled& operator=(const Assembled&) = delete;
    ~Assembled()
    {
        if (code)
            code->Release();
        if (errors)
            errors->Release();
    }
    // Needs a non-null code, so it may be called only once result has been found to be D3D_OK.
    const uint32_t* function() const { return static_cast<const uint32_t*>(code->GetBufferPointer()); }

    HRESULT result = E_FAIL;
    // These initialisers run before the constructor body, so a buffer the assembler does not fill
    // in stays null and the destructor skips it.
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    std::string messages;
};

// Compares blue, green and red at shifts 0, 8 and 16 and leaves alpha out, so the top byte of an
// expected value is only for reading. Each channel may be off by 2: 0x7F passes for 0x80, 0x7D
// does not. This absorbs the rounding of values such as 0.5 * 255 = 127.5.
bool nearColour(uint32_t pixel, uint32_t expected)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((pixel >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

// A quad over the whole 64 x 64 target, clockwise on screen (a front face) or mirrored (a back face), green
// vertices with texture coordinates from 0 to 1 left to right and top to bottom.
struct QuadVertex {
    // The order and sizes must match the XYZ, DIFFUSE and TEX1 flags given to SetFVF, as the
    // device reads the vertices by that layout.
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};

// Draws the quad through the two programs; the assembler's messages go to the test's failures.
void drawThrough(IDirect3DDevice9* device, const char* vertexSource, const char* pixelSource, bool backFace = false,
                 float z = 0.5f)
{
    Assembled vertex(vertexSource);
    Assembled pixel(pixelSource);
    // A fatal assertion returns from drawThrough alone. The caller goes on, reads a pixel that was
    // not drawn and may report a second failure for the same case.
    ASSERT_EQ(vertex.result, D3D_OK) << vertex.messages;
    ASSERT_EQ(pixel.result, D3D_OK) << pixel.messages;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vertex.function(), &vertexShader), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(pixel.function(), &pixelShader), D3D_OK);
    // Swapping the sign of x reverses the winding on screen while the strip order stays the same.
    // The texture coordinates stay with their vertices, so on a back face u runs from right to
    // left.
    const float left = backFace ? 1.0f : -1.0f;
    const QuadVertex quad[] = {{left, -1, z, kGreen, 0, 1}, {left, 1, z, kGreen, 0, 0},
                               {-left, -1, z, kGreen, 1, 1}, {-left, 1, z, kGreen, 1, 0}};
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Without this, culling could drop the quad in one of its two windings, and the back-face
    // cases would read the clear colour.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), D3D_OK);
    device->EndScene();
    // Unbinding first takes the device's references away, so the releases below give up the last
    // ones this function knows of.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vertexShader->Release();
    pixelShader->Release();
}

// A program pair and the colour it draws at a pixel.
struct DrawCase {
    const char* name;
    const char* vertex;
    const char* pixel;
    uint32_t expected;
    // The defaults pick the middle of the target and a front face; cases that depend on position
    // or facing override them.
    int x = 32;
    int y = 32;
    bool backFace = false;
};

void expectColours(D3D9TestDevice& test, const DrawCase* cases, size_t count)
{
    // Cases clear the colour only, so depth left by an earlier quad must not decide whether the
    // next one shows.
    test.device->SetRenderState(D3DRS_ZENABLE, 0);
    for (size_t i = 0; i < count; ++i) {
        const DrawCase& c = cases[i];
        SCOPED_TRACE(c.name);
        test.device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        drawThrough(test.device, c.vertex, c.pixel, c.backFace);
        // Pixels are stored row by row from the top, 64 to a row, so (16, 24) is entry 24 * 64 +
        // 16 = 1552.
        const uint32_t pixel = test.pixels()[size_t(c.y) * 64 + size_t(c.x)];
        EXPECT_TRUE(nearColour(pixel, c.expected)) << std::hex << pixel << " for " << c.expected;
    }
}

// A 1 x 1 texture of the colour, or 2 x 1 of two.
IDirect3DTexture9* makeTexture(IDirect3DDevice9* device, uint32_t left, uint32_t right)
{
    // Equal colours give a single texel, which returns that colour for every coordinate.
    const uint32_t width = left == right ? 1 : 2;
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateTexture(device, width, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(locked.pBits)[0] = left;
    // With a width of 1 this writes texel 0 again with the same colour, so one pair of stores
    // serves both sizes.
    static_cast<uint32_t*>(locked.pBits)[width - 1] = right;
    texture->UnlockRect(0);
    return texture;
}

// The m4x4 multiplies by c0 to c3, so a test that draws with this program has to load a matrix
// there first, or the quad does not land on the target.
constexpr const char* kPassVs11 = "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                                  "m4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\n";
// Copies the position as it is and so needs no constants set, but it outputs no texture
// coordinates.
constexpr const char* kPassVs30 = "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_position o0\ndcl_color o1\n"
                                  "mov o0, v0\nmov o1, v1\n";
constexpr const char* kColourPs20 = "ps_2_0\ndcl v0\nmov oC0, v0\n";

// Every version's programs draw a quad over the whole target in the colour they compute: from the vertex
// colour, defined and set constants, a texture, relative addressing, loops, branches and modifiers.
TEST(D3DXAssemblerTest, AssemblyProgramsDrawTheColoursTheyCompute)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    // The modifier case doubles (0.25, 0.5, 0) to (0.5, 1, 0). In the mad case c10.x is 0, so only
    // the added c10 remains: (0, 0.5, 1). In the relative case a0.x is 2, and 2 + 8 reads c10. For
    // c0 = (-1, 1, 0, 1), slt gives x 1 and y 0 and sge gives z 1, while cmp picks 0 for x and 1
    // for the others because zero counts as not negative. The loop adds 0.25 four times, and 1 >
    // 0.5 takes the red branch.
    const DrawCase cases[] = {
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
        {"slt and sge per component", kPassVs11,
         "ps_2_0\ndef c0, -1, 1, 0, 1\ndef c1, 0, 0, 0, 0\nslt r0.xy, c0, c1\nsge r0.zw, c0, c1\nmov oC0, r0\n",
         0xFFFF00FF},
        {"cmp per component", kPassVs11, "ps_2_0\ndef c0, -1, 1, 0, 1\ncmp r0, c0, c0.y, c0.z\nmov oC0, r0\n",
         0xFF00FFFF},
        {"a 3.0 loop and branch",
         kPassVs30,
         "ps_3_0\ndefi i0, 4, 0, 1, 0\ndef c0, 0.25, 0, 1, 0.5\nmov r0, c0.y\nrep i0\n  add r0.x, r0.x, c0.x\n"
         "endrep\nif_gt r0.x, c0.w\n  mov oC0, c0.zyyz\nelse\n  mov oC0, c0.yyzz\nendif\n",
         kRed},
    };

    // A 1 x 1 blue texture on sampler 0, the set constant c10 yellow, and c0..c3 the identity.
    IDirect3DTexture9* texture = makeTexture(device, kBlue, kBlue);
    device->SetTexture(0, texture);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float yellow[4] = {1, 1, 0, 1};
    device->SetVertexShaderConstantF(0, identity, 4);
    // One program defines a c10 of its own, and its expected colour requires that definition to
    // win over this yellow.
    device->SetVertexShaderConstantF(10, yellow, 1);
    expectColours(test, cases, std::size(cases));
    device->SetTexture(0, nullptr);
    texture->Release();
}

// setp sets p0 per component; predicated writes keep the old value where it is false, and if, breakp and
// callnz branch on one of its components.
TEST(D3DXAssemblerTest, PredicatesChooseWhatIsWritten)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    // p0 = (1, 0, 1, 0); c4 white, c5 (0.25, 0, 0, 0.5), c6 red.
    constexpr const char* kSet = "def c2, 1, -1, 1, -1\ndef c3, 0, 0, 0, 0\ndef c4, 1, 1, 1, 1\n"
                                 "def c5, 0.25, 0, 0, 0.5\ndef c6, 1, 0, 0, 1\nsetp_gt p0, c2, c3\nmov r0, c3\n";
    const std::string ps30 = std::string("ps_3_0\n") + kSet;
    const std::string ps2x = std::string("ps_2_x\n") + kSet;
    // r0 starts at zero and takes white only in x and z, which gives magenta. Its alpha stays 0,
    // which the comparison ignores.
    const std::string perComponent = ps30 + "(p0) mov r0, c4\nmov oC0, r0\n";
    // p0.y is false, so its complement is true and is applied to every component; the mask then
    // limits the write to x and y, giving yellow.
    const std::string negatedReplicate = ps2x + "(!p0.y) mov r0.xy, c4\nmov oC0, r0\n";
    // p0.x is true, so this takes red and the negated form below takes c6.yyxx, which is (0, 0, 1,
    // 1), blue.
    const std::string onIf = ps30 + "if p0.x\nmov oC0, c6\nelse\nmov oC0, c6.yyxx\nendif\n";
    const std::string onNegatedIf = ps30 + "if !p0.x\nmov oC0, c6\nelse\nmov oC0, c6.yyxx\nendif\n";
    // r0.x is 0.25 after the first pass, below 0.5. The second pass brings it to 0.5, sets p0.x
    // and leaves, so red reads 0x80. If breakp did nothing, ten passes would saturate red to 0xFF.
    const std::string leaving = ps30 + "defi i0, 10, 0, 1, 0\nrep i0\nadd r0.x, r0.x, c5.x\n"
                                       "setp_ge p0.x, r0.x, c5.w\nbreakp p0.x\nendrep\nmov oC0, r0\n";
    // p0.z is true, so l0 runs and adds green. The negated call must skip l1, or red would be
    // added and the pixel would turn yellow.
    const std::string calling = ps30 + "callnz l0, p0.z\ncallnz l1, !p0.z\nmov oC0, r0\nret\n"
                                       "label l0\nadd r0.y, r0.y, c4.y\nret\nlabel l1\nadd r0.x, r0.x, c4.x\nret\n";
    // Comparing (1, -1, 0, 0) with (0, 0, 1, 1) sets p0 to (0, 1, 1, 1). o1 starts blue; the
    // predicated write then puts 1 in y and -1 in z, which clamps to 0 in the target, leaving
    // green.
    const std::string vertex = "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color o1\ndef c0, 0, 0, 1, 1\n"
                               "def c1, 1, -1, 0, 0\nsetp_lt p0, c1, c0\nmov o0, v0\nmov o1, c0\n(p0) mov o1, c1.yxyy\n";
    // The table keeps c_str() pointers into the strings above, so those must stay alive and
    // unchanged until expectColours returns.
    const DrawCase cases[] = {
        {"a predicated write per component", kPassVs30, perComponent.c_str(), 0xFFFF00FF},
        {"a negated replicate predicate under a mask", kPassVs30, negatedReplicate.c_str(), kYellow},
        {"if on the predicate", kPassVs30, onIf.c_str(), kRed},
        {"if on its complement", kPassVs30, onNegatedIf.c_str(), kBlue},
        {"breakp leaves the loop", kPassVs30, leaving.c_str(), 0xFF800000},
        {"callnz on the predicate", kPassVs30, calling.c_str(), kGreen},
        {"a predicated vertex program", vertex.c_str(), "ps_3_0\ndcl_color v0\nmov oC0, v0\n", 0xFF00FF00},
    };
    expectColours(test, cases, std::size(cases));
}

// Subroutines share the program's registers, run when called, nest to the depth of the shader model, and see
// the counter of the loop that calls them.
TEST(D3DXAssemblerTest, SubroutinesRunOverTheProgramsRegisters)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    constexpr const char* kOne = "ps_3_0\ndef c0, 0, 0, 1, 1\ncall l0\nmov oC0, r0\nret\nlabel l0\nmov r0, c0\nret\n";
    // Defined callers after callees and the other way round: four deep, each adding a quarter of red.
    constexpr const char* kNested =
        "ps_3_0\ndef c0, 0.25, 0, 0, 1\nmov r0, c0.yyyw\ncall l0\nmov oC0, r0\nret\n"
        "label l3\nadd r0.x, r0.x, c0.x\nret\n"
        "label l0\nadd r0.x, r0.x, c0.x\ncall l1\nret\n"
        "label l1\nadd r0.x, r0.x, c0.x\ncall l2\nret\n"
        "label l2\nadd r0.x, r0.x, c0.x\ncall l3\nret\n";
    // b0 is true and adds green; b1 is false and must keep l1 from adding red, which would show as
    // yellow.
    constexpr const char* kOnBools =
        "ps_3_0\ndefb b0, true\ndefb b1, false\ndef c0, 0, 1, 0, 1\nmov r0, c0.xxxy\ncallnz l0, b0\ncallnz l1, b1\n"
        "mov oC0, r0\nret\nlabel l0\nadd r0.y, r0.y, c0.y\nret\nlabel l1\nadd r0.x, r0.x, c0.y\nret\n";
    // Two passes with aL 9 and 10: the last reads the set constant c10, yellow.
    constexpr const char* kLoopCounter =
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color o1\ndefi i0, 2, 9, 1, 0\nmov o0, v0\n"
        "loop aL, i0\ncall l0\nendloop\nret\nlabel l0\nmov o1, c[aL]\nret\n";
    constexpr const char* kVs20 =
        "vs_2_0\ndcl_position v0\ndef c0, 0, 0, 1, 1\nmov oPos, v0\ncall l0\nret\nlabel l0\nmov oD0, c0\nret\n";
    const DrawCase cases[] = {
        {"a call", kPassVs30, kOne, kBlue},
        {"calls four deep", kPassVs30, kNested, kRed},
        {"callnz on bool constants", kPassVs30, kOnBools, kGreen},
        {"a loop's counter in its subroutine", kLoopCounter, "ps_3_0\ndcl_color v0\nmov oC0, v0\n", kYellow},
        {"a call in a 2.0 vertex program", kVs20, kColourPs20, kBlue},
    };
    const float yellow[4] = {1, 1, 0, 1};
    test.device->SetVertexShaderConstantF(10, yellow, 1);
    expectColours(test, cases, std::size(cases));
}

// vFace is positive on front faces and negative on back ones; vPos counts pixels from the top left; fog and
// depth interpolants meet between 3.0 programs.
TEST(D3DXAssemblerTest, PixelProgramsReadFaceAndPosition)
{
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    // Compares with zero: green for a positive vFace and red otherwise, so one program tells both
    // windings apart.
    constexpr const char* kFace = "ps_3_0\ndef c0, 0, 0, 0, 0\ndef c1, 0, 1, 0, 1\ndef c2, 1, 0, 0, 1\ndcl vFace\n"
                                  "if_gt vFace, c0.x\nmov oC0, c1\nelse\nmov oC0, c2\nendif\n";
    // cmp takes its second operand when the first is zero or more and its third when it is
    // negative, so a back face gives red.
    constexpr const char* kFaceCmp = "ps_3_0\ndef c1, 0, 1, 0, 1\ndef c2, 1, 0, 0, 1\ndcl vFace\n"
                                     "cmp oC0, vFace, c1, c2\n";
    // 8 / 255 per pixel: pixel (16, 24) is (128, 192, 0).
    constexpr const char* kPosition = "ps_3_0\ndef c0, 0.0313725490, 0.0313725490, 0, 1\ndcl vPos.xy\n"
                                      "mul r0.xy, vPos, c0\nmov r0.zw, c0\nmov oC0, r0\n";
    // The two interpolants carry 0.5 and 0.25, which the pixel program puts in red and blue: 0x80
    // and 0x40. Fog and depth sit in o3 and o4 on one side and v3 and v4 on the other, and are
    // paired by their usage.
    constexpr const char* kFogVs = "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_fog o3.x\ndcl_depth o4.x\n"
                                   "def c0, 0.5, 0.25, 0, 0\nmov o0, v0\nmov o3.x, c0.x\nmov o4.x, c0.y\n";
    constexpr const char* kFogPs = "ps_3_0\ndcl_fog v3.x\ndcl_depth v4.x\ndef c0, 0, 0, 0, 1\nmov r0, c0\n"
                                   "mov r0.x, v3.x\nmov r0.z, v4.x\nmov oC0, r0\n";
    // At pixel (3, 9) vPos gives 3 * 8 = 24 and 9 * 8 = 72, or 0x18 and 0x48. Positions half a
    // pixel off would add 4 to both channels, more than nearColour allows, and a y counted from
    // the bottom would be off by far more.
    const DrawCase cases[] = {
        {"vFace on a front face", kPassVs30, kFace, kGreen},
        {"vFace on a back face", kPassVs30, kFace, kRed, 32, 32, true},
        {"vFace through cmp, back face", kPassVs30, kFaceCmp, kRed, 32, 32, true},
        {"vPos", kPassVs30, kPosition, 0xFF80C000, 16, 24},
        {"vPos at another pixel", kPassVs30, kPosition, 0xFF184800, 3, 9},
        {"fog and depth interpolants", kFogVs, kFogPs, 0xFF800040},
    };
    expectColours(test, cases, std::size(cases));
}

// oDepth replaces the pixel's depth: a quad at depth 0.5 writing 0.75 lets a later quad at 0.6 pass the test.
TEST(D3DXAssemblerTest, PixelProgramsWriteTheirDepth)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    // The later quad at 0.6 shows only where the stored depth is greater: it passes against a
    // written 0.75 and fails against the first quad's own 0.5.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // The first quad is red and the second green, so green means that the written depth was
    // stored. In the last case the branch tests 0.75 < 0, which is false, so the pixel must keep
    // depth 0.5 and stay red.
    const struct {
        const char* name;
        const char* pixel;
        uint32_t expected;
    } cases[] = {
        {"3.0", "ps_3_0\ndef c0, 1, 0, 0, 0.75\nmov oC0, c0\nmov oDepth, c0.w\n", kGreen},
        {"2.0", "ps_2_0\ndef c0, 1, 0, 0, 0.75\nmov oC0, c0\nmov oDepth, c0.w\n", kGreen},
        {"a branch that leaves it unwritten keeps the pixel's own",
         "ps_3_0\ndef c0, 1, 0, 0, 0.75\nmov oC0, c0\nif_lt c0.w, c0.y\nmov oDepth, c0.w\nendif\n", kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Depth goes back to 1.0 for each case, so the first quad at 0.5 passes whatever the
        // previous case stored.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        drawThrough(device, kPassVs30, c.pixel, false, 0.5f);
        drawThrough(device, kPassVs30, "ps_3_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n", false, 0.6f);
        const uint32_t pixel = test.pixels()[32 * 64 + 32];
        EXPECT_TRUE(nearColour(pixel, c.expected)) << std::hex << pixel << " for " << c.expected;
    }
}

// The texture-addressing instructions of 1.x pixel programs. Stage 0 holds a 1 x 1 texture of the case's
// colour, stages 1 and 2 red on the left half and green on the right, stage 3 a cube map green on +x, blue
// on -z and red elsewhere. The bump matrices come from the texture stage states at draw time.
TEST(D3DXAssemblerTest, TextureAddressingInstructionsSampleWhereTheyPoint)
{
    D3D9TestDevice test;
    IDirect3DDevice9* device = test.device;
    ASSERT_NE(device, nullptr);
    // Texture coordinates 1 to 3 are the rows of the identity, their w the eye vector (0, 0, 1).
    constexpr const char* kMatrixVs = "vs_1_1\ndcl_position v0\ndcl_texcoord v2\ndef c20, 1, 0, 0, 0\n"
                                      "def c21, 0, 1, 0, 0\ndef c22, 0, 0, 1, 1\nmov oPos, v0\nmov oT0, v2\n"
                                      "mov oT1, c20\nmov oT2, c21\nmov oT3, c22\n";
    // Both coordinate sets carry the same u and v, so without a bump offset stage 1 is sampled at
    // the pixel's own u, in its red half.
    constexpr const char* kBumpVs = "vs_1_1\ndcl_position v0\ndcl_texcoord v2\nmov oPos, v0\nmov oT0, v2\n"
                                    "mov oT1, v2\n";
    // In the bump cases red is 1 and the matrix entry 0.5, so u moves from 0.25 to 0.75, from the
    // red half to the green. In texbeml blue is 1 and the scale 0.5, which halves that green to
    // 0x80. The texreg2 cases take u straight from a channel holding 0xC0, about 0.75.
    const struct {
        const char* name;
        const char* vertex;
        const char* pixel;
        // This colour is also the operand of the addressing. For the matrix cases 0xC0 in red
        // comes through the identity rows as u = 0.75. With _bx2, (FF, 80, 80) becomes about (1,
        // 0, 0), which points at +x. Reflecting the eye (0, 0, 1) about that normal gives (0, 0,
        // -1), so both spec cases read the blue -z face.
        uint32_t stage0;
        float bump;  // BUMPENVMAT00 of stage 1
        // Read by texbeml alone; the cases of the other instructions leave it at 0.
        float luminanceScale;
        uint32_t expected;
    } cases[] = {
        {"texbem without a matrix", kBumpVs, "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", kRed, 0, 0, kRed},
        {"texbem moves u by half", kBumpVs, "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", kRed, 0.5f, 0, kGreen},
        {"texbeml scales by the blue", kBumpVs, "ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1\n", 0xFFFF00FF, 0.5f,
         0.5f, 0xFF008000},
        {"bem in 1.4", kBumpVs, "ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1\nbem r1.rg, r1, r0\nphase\ntexld r1, r1\n"
                                "mov r0, r1\n",
         kRed, 0.5f, 0, kGreen},
        {"texreg2ar", kBumpVs, "ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1\n", 0xC0000000, 0, 0, kGreen},
        {"texreg2gb", kBumpVs, "ps_1_1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1\n", 0xFF00C000, 0, 0, kGreen},
        {"texdp3tex", kMatrixVs, "ps_1_2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1\n", 0xFFC00000, 0, 0, kGreen},
        {"texdp3", kMatrixVs, "ps_1_3\ntex t0\ntexdp3 t1, t0\nmov r0, t1\n", 0xFFC00000, 0, 0, 0xFFC0C0C0},
        {"texm3x2tex", kMatrixVs, "ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2\n", 0xFFC00000,
         0, 0, kGreen},
        {"texm3x3tex on a cube map", kMatrixVs,
         "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3\n",
         0xFFFF8080, 0, 0, kGreen},
        {"texm3x3spec reflects the eye", kMatrixVs,
         "ps_1_1\ndef c0, 0, 0, 1, 0\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\n"
         "texm3x3spec t3, t0_bx2, c0\nmov r0, t3\n",
         0xFFFF8080, 0, 0, kBlue},
        {"texm3x3vspec takes the eye from the w", kMatrixVs,
         "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\nmov r0, t3\n",
         0xFFFF8080, 0, 0, kBlue},
        {"texm3x3", kMatrixVs, "ps_1_2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3\n",
         0xFFFFC000, 0, 0, 0xFFFFC000},
    };
    IDirect3DTexture9* halves = makeTexture(device, kRed, kGreen);
    IDirect3DCubeTexture9* cube = nullptr;
    // One texel per face makes the colour tell which face was chosen and nothing more.
    ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (uint32_t face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0), D3D_OK);
        *static_cast<uint32_t*>(locked.pBits) = face == 0 ? kGreen : face == 5 ? kBlue : kRed;
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    // Stages 1 and 2 share one texture, as the sampling instruction of a case addresses t1 or t2
    // depending on how many rows come before it.
    device->SetTexture(1, halves);
    device->SetTexture(2, halves);
    device->SetTexture(3, cube);
    for (uint32_t stage = 0; stage < 4; ++stage) {
        // The halves texture is two texels wide, and a linear filter would mix red into green
        // around u = 0.5 and also at 0.25 and 0.75 under wrapping.
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    device->SetRenderState(D3DRS_ZENABLE, 0);
    // SetTextureStageState takes a DWORD, so a float state is passed as its bit pattern: 0.5f goes
    // in as 0x3F000000. A plain conversion would turn it into 0.
    const auto bits = [](float value) {
        uint32_t result = 0;
        std::memcpy(&result, &value, 4);
        return result;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* stage0 = makeTexture(device, c.stage0, c.stage0);
        device->SetTexture(0, stage0);
        // Set for every case, zeros included, so a matrix entry or scale from an earlier case does
        // not carry over.
        device->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, bits(c.bump));
        device->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, bits(c.luminanceScale));
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        drawThrough(device, c.vertex, c.pixel);
        // A quarter across, where u is about 0.25.
        const uint32_t pixel = test.pixels()[32 * 64 + 16];
        EXPECT_TRUE(nearColour(pixel, c.expected)) << std::hex << pixel << " for " << c.expected;
        // Each case has a stage 0 texture of its own, which is unbound before its release so the
        // device keeps no reference to it.
        device->SetTexture(0, nullptr);
        stage0->Release();
    }
    for (uint32_t stage = 1; stage < 4; ++stage)
        device->SetTexture(stage, nullptr);
    cube->Release();
    halves->Release();
}

// Programs of each group that the draws above leave out still assemble and compile.
TEST(D3DXAssemblerTest, ProgramsOfEachGroupAssemble)
{
    // These are checked only for a good result and a code buffer. What a program computes is left
    // to the drawing tests, so an instruction whose output matters belongs in one of their tables.
    const char* const programs[] = {
        "ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t0\n",
        "ps_1_4\ntexld r0, t0\ntexcrd r5.rgb, t1\nphase\ntexdepth r5\n",
        "ps_1_2\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1\n",
        "ps_1_3\ntex t0\ntexbeml t1, t0\ntexbem t2, t1\nmov r0, t2\n",
        "ps_2_x\ndef c0, 1, 0, 0, 1\nsetp_ne p0.xw, c0, c0.y\n(p0.w) mov oDepth, c0.x\nmov oC0, c0\n",
        "vs_2_x\ndcl_position v0\ndefi i0, 3, 0, 1, 0\nmov oPos, v0\nrep i0\nsetp_eq p0.x, v0.x, v0.y\nbreakp !p0.x\n"
        "callnz l4, p0.x\nendrep\nret\nlabel l4\n(!p0) add r1, r1, v0\nret\n",
        "ps_3_0\ndcl vPos.xy\ndcl vFace\ndcl_texcoord0 v0\ndefi i0, 1, 0, 1, 0\nloop aL, i0\nendloop\n"
        "add r0, v0, vPos.xyxy\nmul oC0, r0, vFace\n",
    };
    for (const char* source : programs) {
        // The cases have no names, so the source itself identifies the one that failed.
        SCOPED_TRACE(source);
        Assembled assembled(source);
        EXPECT_EQ(assembled.result, D3D_OK) << assembled.messages;
        EXPECT_NE(assembled.code, nullptr);
    }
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
        {"// texture bump\nps_1_1\ntex t0\ntexbem t0, t1\n", "line 4: error: texbem takes a t register and the t"},
        {"ps_1_4\ntexld r0, t0\ntexbem t1, t0\n", "line 3: error: texbem is not an instruction of this program"},
        {"ps_1_1\ntex t0\ntexm3x2tex t2, t0\n", "line 3: error: texm3x2tex does not follow its texm3x2pad rows"},
        {"ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\nmov r0, t0\n",
         "line 3: error: texm3x3pad without the instruction that ends its matrix"},
        {"vs_2_0\nmov oPos, v3\n", "line 2: error: input v3 is not declared"},
        {"vs_1_1\ndcl_position v0\nmov oPos, v0.xq\n", "line 3: error: bad swizzle"},
        {"ps_2_0\nmov oC0, c0\nmov r0.yx, c0\n", "line 3: error: bad write mask"},
        {"ps_3_0\ndefi i0, 2, 0, 1, 0\nrep i0\nmov oC0, c0\n", "line 3: error: rep is not closed"},
        {"ps_3_0\nrep i1\nendrep\n", "line 2: error: rep takes an integer constant defined in the program"},
        {"vs_2_0\ndcl_position v0\nmov oPos, c[a0.x + 999]\n", "line 3: error: bad relative index"},
        {"vs_2_0\ncall l0\n", "line 2: error: label l0 is called but not defined"},
        {"ps_3_0\ncall l0\nret\nlabel l0\ncall l1\nret\nlabel l1\n\ncall l0\nret\n",
         "line 9: error: call to l0 is recursive"},
        {"ps_3_0\ncall l0\nret\nlabel l0\ncall l1\nret\nlabel l1\ncall l2\nret\nlabel l2\ncall l3\nret\n"
         "label l3\ncall l4\nret\nlabel l4\nret\n",
         "line 14: error: calls nested deeper than 4"},
        {"vs_2_0\ncall l0\nret\nlabel l0\ncall l1\nret\nlabel l1\nret\n",
         "line 5: error: calls nested deeper than 1"},
        {"ps_3_0\nlabel l0\nret\nlabel l0\nret\n", "line 4: error: label l0 is defined twice"},
        {"ps_2_0\ncall l0\nret\nlabel l0\nret\n", "line 2: error: call is not an instruction of this program"},
        {"ps_3_0\nmov oC0, c0\nret\nmov oC0, c1\n", "line 4: error: mov after ret, outside any subroutine"},
        {"ps_3_0\nsetp_gt p0, c0, c1\n(p0) texkill r0\n", "line 3: error: texkill takes no predicate"},
        {"vs_1_1\n(p0) mov oPos, c0\n", "line 2: error: no predicate in this program"},
        {"ps_3_0\nsetp_gt p0, c0, c1\nif p0\nendif\n", "line 3: error: a branch on the predicate takes one"},
        {"ps_3_0\nbreakp p0.x\n", "line 2: error: breakp outside a loop"},
        {"ps_2_0\nmov oC0, vPos\n", "line 2: error: no register vPos in this program"},
        {"ps_3_0\nmov oC0, vFace\n", "line 2: error: vFace is not declared"},
        {"ps_1_1\nmov oDepth, c0\n", "line 2: error: no register oDepth in this program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Assembled assembled(c.source);
        // A failure must give this exact code and no buffer, so a caller cannot go on with a
        // partly assembled program.
        EXPECT_EQ(assembled.result, D3DXERR_INVALIDDATA);
        EXPECT_EQ(assembled.code, nullptr);
        // Searches for a substring, so an expected message may stop before the end of the real
        // one, as the texbem case does after "and the t".
        EXPECT_NE(assembled.messages.find(c.message), std::string::npos) << assembled.messages;
    }
}

}  // namespace
