// GeometryInstance's draw on the Direct3D 9 render state over the recording device: the declaration with the
// per-copy elements, one instanced call for every copy, the stream frequencies put back, and the refusals.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9FXShader.h"
#include "device/dx9/GDX9InstanceBuffers.h"
#include "geometry/GShellDrawView.h"
#include "geometry/ShellTestSupport.h"
#include "support/RecordingReporter.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GInstanceDraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kInstancingEffect = R"(
float4x4 worldViewProjection : WORLDVIEWPROJECTION;
struct VS_OUT { float4 position : POSITION; };
VS_OUT copyMain(float3 position : POSITION, float4 c0 : TEXCOORD8, float4 c1 : TEXCOORD9, float4 c2 : TEXCOORD10)
{
    VS_OUT o;
    float4 p = float4(position, 1);
    float4 placed = float4(dot(p, c0), dot(p, c1), dot(p, c2), 1);
    o.position = mul(placed, worldViewProjection);
    return o;
}
float4 red() : COLOR { return float4(1, 0, 0, 1); }
technique RenderSceneInstance { pass P0 { VertexShader = compile vs_3_0 copyMain(); PixelShader = compile ps_3_0 red(); } }
)";

D3D9Description instancingDevice()
{
    D3D9Description description;
    description.caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    description.caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    return description;
}

class Dx9InstancedDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.initialized);
        traversal.initStacks();
        camera.setEyeTargetUp({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
        camera.updateMatrices();
        traversal.setViewFrustum(&camera, 0);
        ASSERT_EQ(effect.compile(*s.state, nullptr, kInstancingEffect, uint32_t(std::string(kInstancingEffect).size()),
                                 nullptr, &reporter),
                  D3D_OK)
            << (reporter.errors().empty() ? std::string() : std::string(reporter.errors()[0].begin(),
                                                                          reporter.errors()[0].end()));
        buffers = s.state->createInstanceBuffers();
        ASSERT_NE(buffers, nullptr);
        s.clearLog();
    }

    // copies translated records of the identity, count of them for a buffer of capacity.
    int32_t drawCopies(int32_t count, int32_t capacity, const wchar_t* technique = L"RenderSceneInstance")
    {
        records.clear();
        for (int32_t i = 0; i < count; ++i) {
            const float columns[16] = {1, 0, 0, float(i), 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1};
            records.insert(records.end(), columns, columns + 16);
        }
        GInstanceDraw draw;
        draw.buffers = buffers.get();
        draw.effect = &effect;
        draw.plainTechnique = technique;
        draw.texturedTechnique = technique;
        draw.records = records;
        draw.capacity = capacity;
        draw.setter = &traversal;
        draw.reporter = &reporter;
        GShellDrawView view(*square);
        return s.state->drawShellInstances(traversal, view, draw);
    }

    Dx9StateOnDevice s{instancingDevice(), 64, 64};
    GCamera camera;
    GGvglRenderTraversal traversal{s.state.get()};
    testsupport::RecordingReporter reporter;
    GDX9FXShader effect;
    std::unique_ptr<GInstanceBuffers> buffers;
    std::vector<float> records;
    // Two triangles of a unit square facing +z.
    shelltest::HeldShell square =
        shelltest::makeShell({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
};

TEST_F(Dx9InstancedDraw, EveryCopyDrawsInOneCallAndTheStreamsGoBack)
{
    const int32_t drawCalls = s.state->drawCalls;
    const int32_t primitives = s.state->primitivesDrawn;
    ASSERT_EQ(drawCopies(100, 100), GInstanceDraw::kDrawn);
    const std::vector<std::string> draws = s.calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("primitiveCount=2"), std::string::npos) << draws[0];
    EXPECT_EQ(s.state->drawCalls - drawCalls, 1);
    EXPECT_EQ(s.state->primitivesDrawn - primitives, 100 * 2);
    const std::vector<std::string> frequencies = s.calls("SetStreamSourceFreq");
    ASSERT_EQ(frequencies.size(), 4u);
    EXPECT_EQ(frequencies[0], "stream=0, setting=0x40000064");
    EXPECT_EQ(frequencies[1], "stream=1, setting=0x80000001");
    EXPECT_EQ(frequencies[2], "stream=0, setting=0x1");
    EXPECT_EQ(frequencies[3], "stream=1, setting=0x1");
    // Position and normal of the lit shell's records, then the four per-copy elements.
    EXPECT_EQ(s.calls("CreateVertexDeclaration"), std::vector<std::string>{"elements=6"});
    EXPECT_FALSE(s.calls("SetFVF").empty()) << "the state's format comes back after the declaration";

    // Fewer copies in the same buffer: no new buffer; more: a new one.
    s.clearLog();
    ASSERT_EQ(drawCopies(40, 100), GInstanceDraw::kDrawn);
    EXPECT_TRUE(s.calls("CreateVertexBuffer").empty());
    EXPECT_TRUE(s.calls("CreateVertexDeclaration").empty());
    ASSERT_EQ(drawCopies(120, 120), GInstanceDraw::kDrawn);
    EXPECT_EQ(s.calls("CreateVertexBuffer").size(), 1u);
}

TEST_F(Dx9InstancedDraw, AMissingTechniqueDrawsNothing)
{
    EXPECT_EQ(drawCopies(3, 3, L"RenderSceneInstanceTexture"), GInstanceDraw::kNoTechnique);
    EXPECT_TRUE(s.calls("DrawIndexedPrimitive").empty());
    EXPECT_TRUE(s.calls("SetStreamSourceFreq").empty());
}

TEST(Dx9InstancedDrawRefusals, ARefusedCopyBufferIsAnsweredWithoutDrawing)
{
    D3D9Description description = instancingDevice();
    // Both pools refused for the dynamic per-copy buffer.
    description.answers.push_back({"CreateVertexBuffer", "usage=0x208", D3DERR_OUTOFVIDEOMEMORY, -1});
    Dx9StateOnDevice s(description, 64, 64);
    ASSERT_TRUE(s.initialized);
    GCamera camera;
    GGvglRenderTraversal traversal{s.state.get()};
    traversal.initStacks();
    camera.setEyeTargetUp({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
    camera.updateMatrices();
    traversal.setViewFrustum(&camera, 0);
    GDX9FXShader effect;
    ASSERT_EQ(effect.compile(*s.state, nullptr, kInstancingEffect, uint32_t(std::string(kInstancingEffect).size()),
                             nullptr, nullptr),
              D3D_OK);
    std::unique_ptr<GInstanceBuffers> buffers = s.state->createInstanceBuffers();
    ASSERT_NE(buffers, nullptr);
    shelltest::HeldShell square =
        shelltest::makeShell({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
    const std::vector<float> records(16, 1.0f);
    GInstanceDraw draw;
    draw.buffers = buffers.get();
    draw.effect = &effect;
    draw.records = records;
    draw.capacity = 1;
    s.clearLog();
    GShellDrawView view(*square);
    EXPECT_EQ(s.state->drawShellInstances(traversal, view, draw), GInstanceDraw::kRefused);
    EXPECT_EQ(s.calls("CreateVertexBuffer").size(), 3u) << "the shell's buffer, then the copies' in both pools";
    EXPECT_TRUE(s.calls("DrawIndexedPrimitive").empty());
}

TEST(Dx9InstanceDeclaration, TheFourPerCopyElementsFollowTheShellsFormat)
{
    D3DVERTEXELEMENT9 elements[MAX_FVF_DECL_SIZE + 4];
    ASSERT_TRUE(instanceDeclaration(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, elements));
    const struct {
        uint16_t stream;
        uint16_t offset;
        uint8_t usage;
        uint8_t index;
    } expected[] = {{0, 0, D3DDECLUSAGE_POSITION, 0},  {0, 12, D3DDECLUSAGE_NORMAL, 0}, {0, 24, D3DDECLUSAGE_TEXCOORD, 0},
                    {1, 0, D3DDECLUSAGE_TEXCOORD, 8},  {1, 16, D3DDECLUSAGE_TEXCOORD, 9},
                    {1, 32, D3DDECLUSAGE_TEXCOORD, 10}, {1, 48, D3DDECLUSAGE_COLOR, 3}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(elements[i].Stream, expected[i].stream) << i;
        EXPECT_EQ(elements[i].Offset, expected[i].offset) << i;
        EXPECT_EQ(elements[i].Usage, expected[i].usage) << i;
        EXPECT_EQ(elements[i].UsageIndex, expected[i].index) << i;
        if (elements[i].Stream == 1) {
            EXPECT_EQ(elements[i].Type, D3DDECLTYPE_FLOAT4) << i;
        }
    }
    EXPECT_EQ(elements[std::size(expected)].Stream, 0xFF);
    EXPECT_FALSE(instanceDeclaration(D3DFVF_NORMAL, elements)) << "no position: no declaration";
}

}  // namespace
