#include "Dx9StateOnDevice.h"

#include "device/dx9/GDX9FragmentShader.h"
#include "device/dx9/GDX9ShaderNames.h"
#include "device/dx9/GDX9VertexShader.h"
#include "support/RecordingReporter.h"
#include "traversal/GSetStateParameter.h"
#include "traversal/GShaderParameterSemantic.h"
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const char* kMatrixSource = R"(
float4x4 worldViewProjection : register(c4);
float4x4 WorldView : register(c8);
float4x4 oddMatrix : register(c12);
float4 viewPosition : register(c16);
float4 unnamedTint : register(c17);
float4 main(float4 position : POSITION) : POSITION
{
    return mul(position, worldViewProjection) + mul(position, WorldView) + mul(position, oddMatrix)
        + viewPosition + unnamedTint;
}
)";

constexpr const char* kPixelSource = R"(
float4 diffuseColor;
float4 main() : COLOR { return diffuseColor; }
)";

struct RecordingSetter final : GSetStateParameter {
    void setStateParameter(int32_t code, int32_t index, GShaderParameters&) override
    {
        written.emplace_back(index, code);
    }
    std::vector<std::pair<int32_t, int32_t>> written;
};

template <class Shader>
HRESULT compileText(Shader& shader, GDX9RenderState& state, const char* text, GReporter* reporter = nullptr)
{
    return shader.compile(state, 8, nullptr, text, uint32_t(std::char_traits<char>::length(text)), nullptr, reporter);
}

TEST(GDX9ShaderNamesTest, NamesAnswerTheirIdsAndTechniqueNamesHash)
{
    struct MatrixCase {
        const char* name;
        bool ignoreCase;
        int32_t id;
    };
    for (const MatrixCase& c : std::vector<MatrixCase>{{"worldViewProjection", false, 16},
                                                       {"WorldViewProjection", false, -1},
                                                       {"WorldViewProjection", true, 16},
                                                       {"WORLDVIEWPROJECTION", false, 16},
                                                       {"gl_NormalMatrix", false, 11},
                                                       {"texture7", false, 39},
                                                       {"lightViewProjection", false, 123},
                                                       {"viewPosition", true, -1}})
        EXPECT_EQ(dx9MatrixParameterId(c.name, c.ignoreCase), c.id) << c.name;

    struct OtherCase {
        const char* name;
        int32_t id;
    };
    for (const OtherCase& c : std::vector<OtherCase>{{"cameraposition", 40},
                                                     {"ambientColor", 65},
                                                     {"ambient", 76},
                                                     {"LIGHT", 56},
                                                     {"light7", 63},
                                                     {"texture", 110},
                                                     {"TEXTURE_MAP7", 118},
                                                     {"world", -1},
                                                     {"", -1}})
        EXPECT_EQ(dx9OtherParameterId(c.name), c.id) << c.name;

    EXPECT_EQ(dx9TechniqueNameHash("abc"), 98337u);
    EXPECT_EQ(dx9TechniqueNameHash(""), 0u);
    // The sixth character wraps its shift from 25 to 1.
    EXPECT_EQ(dx9TechniqueNameHash("aaaaaa"), 102828163u);
}

TEST(GDX9ShaderTest, ProfileOfShaderModelThreeFallsBackAndModelTwoKeepsItsOwn)
{
    struct Case {
        uint32_t version;
        const char* vertexProfile;
        const char* pixelProfile;
    };
    for (const Case& c :
         {Case{D3DVS_VERSION(3, 0), "vs_2_a", "ps_2_a"}, Case{D3DVS_VERSION(2, 0), "vs_2_0", "ps_2_0"}}) {
        D3D9Description description;
        description.caps.VertexShaderVersion = c.version;
        description.caps.PixelShaderVersion = c.version;
        Dx9StateOnDevice test(description);
        ASSERT_TRUE(test.initialized);
        GDX9VertexShader vertex;
        GDX9FragmentShader pixel;
        EXPECT_EQ(compileText(vertex, *test.state, kMatrixSource), S_OK);
        EXPECT_EQ(compileText(pixel, *test.state, kPixelSource), S_OK);
        EXPECT_TRUE(vertex.isValid());
        EXPECT_TRUE(pixel.isValid());
        EXPECT_EQ(vertex.compiledProfile(), c.vertexProfile);
        EXPECT_EQ(pixel.compiledProfile(), c.pixelProfile);
    }
}

TEST(GDX9ShaderTest, WellKnownConstantsBindTheirIdsAndUnknownMatricesWarn)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    testsupport::RecordingReporter reporter;
    GDX9VertexShader shader;
    ASSERT_EQ(compileText(shader, *test.state, kMatrixSource, &reporter), S_OK);

    const std::vector<std::pair<int32_t, int32_t>> expected = {{4, 16}, {8, 8}, {16, 40}};
    EXPECT_EQ(shader.bindings(), expected);
    EXPECT_EQ(reporter.records(),
              (std::vector<testsupport::Record>{
                  {testsupport::Level::Warning, L"Shader: Unknown Matrix parameter : oddMatrix : oddMatrix\n\n"}}));

    RecordingSetter setter;
    shader.bindParameters(setter);
    EXPECT_EQ(setter.written, expected);

    int32_t location = -1;
    GShaderParameterDescription description;
    EXPECT_TRUE(shader.findParameter(L"oddMatrix", location, description));
    EXPECT_EQ(location, 12);
    EXPECT_EQ(description.kind, GShaderParameterDescription::kMatrix);
    EXPECT_FALSE(shader.findParameter(L"missing", location, description));
}

// Samplers named for a unit's texture or a shadow receiver's map bind those ids at their sampler registers,
// as an owner's semantic for the name says too; other samplers bind nothing. A matrix the owner declares a
// field for is not reported unknown.
TEST(GDX9ShaderTest, StateSamplersBindTheirIdsAndDeclaredMatricesDoNotWarn)
{
    constexpr const char* kSamplerSource = R"(
float4x4 declaredMatrix;
sampler2D lightShadowDepthMap : register(s2);
sampler2D TEXTURE_MAP1 : register(s1);
sampler2D ownMap : register(s3);
sampler2D other : register(s0);
float4 main(float4 position : TEXCOORD0) : COLOR
{
    return tex2D(lightShadowDepthMap, position.xy) + tex2D(TEXTURE_MAP1, position.xy)
        + tex2D(ownMap, position.xy) + tex2D(other, position.xy) + mul(declaredMatrix, position);
}
)";
    struct Owner final : GShaderParameterSemantic {
        const wchar_t* getSemantic(const wchar_t* name) const override
        {
            return std::wcscmp(name, L"ownMap") == 0 ? L"lightShadowDepthMap" : nullptr;
        }
        bool hasField(const wchar_t* name) const override { return std::wcscmp(name, L"declaredMatrix") == 0; }
    } owner;
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    testsupport::RecordingReporter reporter;
    GDX9FragmentShader shader;
    ASSERT_EQ(shader.compile(*test.state, 8, nullptr, kSamplerSource,
                             uint32_t(std::char_traits<char>::length(kSamplerSource)), &owner, &reporter),
              S_OK);
    std::vector<std::pair<int32_t, int32_t>> bound = shader.bindings();
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(bound, (std::vector<std::pair<int32_t, int32_t>>{{1, 112}, {2, 122}, {3, 122}}));
    EXPECT_TRUE(reporter.records().empty());
}

TEST(GDX9ShaderTest, SettersWriteWholeRegistersOfTheirStage)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GDX9VertexShader vertex;
    GDX9FragmentShader pixel;
    ASSERT_EQ(compileText(vertex, *test.state, kMatrixSource), S_OK);
    ASSERT_EQ(compileText(pixel, *test.state, kPixelSource), S_OK);
    test.clearLog();

    const float eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(vertex.setFloatArray(20, eight, 8));
    EXPECT_TRUE(vertex.setVector3Array(22, eight, 6));
    EXPECT_TRUE(pixel.setFloat(3, 0.5f));
    EXPECT_TRUE(pixel.setBool(1, 0x101));
    EXPECT_FALSE(pixel.setFloat(-1, 0.5f));
    const std::vector<std::string> vertexCalls = test.calls("SetVertexShaderConstantF");
    ASSERT_EQ(vertexCalls.size(), 2u);
    EXPECT_NE(vertexCalls[0].find("count=2"), std::string::npos) << vertexCalls[0];
    EXPECT_NE(vertexCalls[1].find("count=2"), std::string::npos) << vertexCalls[1];
    EXPECT_EQ(test.calls("SetPixelShaderConstantF").size(), 1u);
    EXPECT_EQ(test.calls("SetPixelShaderConstantB").size(), 1u);
}

// A bound program's matrix constants follow the state's matrices as a shape's transform, the view or the
// projection is loaded; with no program bound, loading one writes no constants.
TEST(GDX9ShaderTest, ABoundProgramsMatricesFollowTheStatesMatrices)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GShader* program = test.state->compileHlslProgram(false, 8, nullptr, kMatrixSource,
                                                      uint32_t(std::char_traits<char>::length(kMatrixSource)),
                                                      nullptr, nullptr);
    ASSERT_NE(program, nullptr);
    RecordingSetter setter;
    ASSERT_TRUE(test.state->useHlslProgram(program, setter));
    Matrix moved;
    moved.setTranslation({2.0f, 0.0f, 0.0f});
    for (int32_t loaded = 0; loaded < 3; ++loaded) {
        SCOPED_TRACE(loaded);
        test.clearLog();
        if (loaded == 0)
            test.state->setWorldMatrix(moved);
        else if (loaded == 1)
            test.state->setViewMatrix(moved);
        else
            test.state->setProjectionMatrix(moved);
        // worldViewProjection (c4) and WorldView (c8), whole.
        const std::vector<std::string> calls = test.calls("SetVertexShaderConstantF");
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_NE(calls[0].find("start=4"), std::string::npos) << calls[0];
        EXPECT_NE(calls[1].find("start=8"), std::string::npos) << calls[1];
    }
    test.state->clearShaders();
    test.clearLog();
    test.state->setWorldMatrix(Matrix());
    EXPECT_TRUE(test.calls("SetVertexShaderConstantF").empty());
}

// An appearance binds its program before its texture transform loads the unit's matrix: the texture matrix
// constants follow each load and reset of their own unit's matrix, and no other unit's.
TEST(GDX9ShaderTest, ABoundProgramsTextureMatricesFollowTheUnitsMatrix)
{
    constexpr const char* kTextureMatrixSource = R"(
float4x4 texture0 : register(c4);
float4x4 texture1 : register(c8);
float4 main(float4 position : POSITION) : POSITION
{
    return mul(texture0, position) + mul(texture1, position);
}
)";
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GShader* program = test.state->compileHlslProgram(
        false, 8, nullptr, kTextureMatrixSource, uint32_t(std::char_traits<char>::length(kTextureMatrixSource)),
        nullptr, nullptr);
    ASSERT_NE(program, nullptr);
    RecordingSetter setter;
    ASSERT_TRUE(test.state->useHlslProgram(program, setter));
    Matrix moved;
    moved.setTranslation({0.5f, 0.25f, 0.0f});
    struct Step {
        int32_t unit;
        bool reset;
        const char* start;
    };
    for (const Step& step : {Step{0, false, "start=4"}, Step{0, true, "start=4"}, Step{1, false, "start=8"},
                             Step{1, true, "start=8"}}) {
        SCOPED_TRACE(testing::Message() << "unit " << step.unit << (step.reset ? " reset" : " loaded"));
        test.state->setTextureUnit(step.unit);
        test.clearLog();
        if (step.reset)
            test.state->resetTextureMatrix();
        else
            test.state->loadTextureMatrix(moved);
        const std::vector<std::string> calls = test.calls("SetVertexShaderConstantF");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find(step.start), std::string::npos) << calls[0];
    }
    test.state->setTextureUnit(0);
    test.state->clearShaders();
    test.clearLog();
    test.state->loadTextureMatrix(moved);
    EXPECT_TRUE(test.calls("SetVertexShaderConstantF").empty());
    test.state->resetTextureMatrix();
}

TEST(GDX9ShaderTest, PixelTextureRefusesUnitsPastTheStatesCount)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    const int32_t units = test.state->textureUnitCount();
    ASSERT_EQ(units, 8);
    GDX9FragmentShader pixel;
    ASSERT_EQ(compileText(pixel, *test.state, kPixelSource), S_OK);
    GTextureHandle handle;
    test.state->textureUnitsInUse = 0;
    EXPECT_FALSE(pixel.setTexture(*test.state, units, handle));
    EXPECT_EQ(test.state->textureUnitsInUse, 0);
    pixel.setTexture(*test.state, units - 1, handle);
    EXPECT_EQ(test.state->textureUnitsInUse, units);
}

TEST(GDX9ShaderTest, FailedCompilesReportAndLeaveTheShaderInvalid)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    testsupport::RecordingReporter reporter;
    GDX9FragmentShader pixel;
    EXPECT_TRUE(FAILED(compileText(pixel, *test.state, "float4 main() : COLOR { return undefined; }", &reporter)));
    EXPECT_FALSE(pixel.isValid());
    EXPECT_TRUE(pixel.hasFailed());
    const std::vector<testsupport::Record> records = reporter.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, testsupport::Level::Error);
    EXPECT_TRUE(records[0].text.starts_with(L"Error compiling fragment shader : ")) << records[0];

    // An unknown source kind without text fails quietly; assembly has no
    // assembler here.
    testsupport::RecordingReporter quiet;
    GDX9VertexShader vertex;
    EXPECT_EQ(vertex.compile(*test.state, 7, L"/nonexistent.vsh", nullptr, 0, nullptr, &quiet), E_FAIL);
    EXPECT_TRUE(quiet.records().empty());
    EXPECT_TRUE(FAILED(vertex.compile(*test.state, 5, L"/nonexistent.vsh", nullptr, 0, nullptr, &quiet)));
    ASSERT_EQ(quiet.records().size(), 1u);
    EXPECT_TRUE(quiet.records()[0].text.starts_with(L"Error compiling vertex shader file:/nonexistent.vsh\t"));
    EXPECT_FALSE(vertex.isValid());
}

}  // namespace
