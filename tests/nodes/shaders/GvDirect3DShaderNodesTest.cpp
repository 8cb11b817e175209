// Shader nodes on the Direct3D 9 render state (the layer's recording device): HLSL programs of the one-stage
// nodes and shader parts, effects of vertex and packaged shaders shared through the state's effect list,
// technique selection, reloading after device loss, and a LoadSensor watching them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9FXShader.h"
#include "nodes/networking/GvLoadSensor.h"
#include "device/dx9/CFXIncludeManager.h"
#include "nodes/shaders/GvComposedShader.h"
#include "nodes/shaders/GvFragmentShader.h"
#include "nodes/shaders/GvPackagedShader.h"
#include "nodes/shaders/GvShaderAppearance.h"
#include "nodes/shaders/GvShaderPart.h"
#include "nodes/shaders/GvVertexShader.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "traversal/GGvglRenderTraversal.h"

namespace {

using testsupport::Level;

// Passes the position through and declares no parameters, so binding it asks nothing of the
// material.
const wchar_t* const kHlslVertex = L"hlsl:float4 main(float4 p : POSITION) : POSITION { return p; }";
const wchar_t* const kHlslPixel = L"hlsl:float3 c; float4 main() : COLOR { return float4(c, 1); }";
// An effect taking the material and the shape's texture, with two techniques.
constexpr const char* kEffect = R"(
struct Surface { float4 diffuseColor; };
Surface surface : MATERIAL;
texture shapeTexture : TEXTURE_DIFFUSE;
float4x4 transform : WORLDVIEWPROJECTION;
float4 colour = {1, 0, 0, 1};
float4 vertexMain(float4 position : POSITION) : POSITION { return mul(position, transform); }
float4 pixelMain() : COLOR { return colour; }
technique First { pass p0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); } }
technique Main { pass p0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); } }
)";

// Widens byte by byte, which is right only for ASCII text such as the effect sources here.
std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Owns a Direct3D render state, a traversal over it and the nodes under test. The constructor
// leaves the traversal null when the device could not be set up, so each test asserts
// test.initialized before it dereferences the traversal.
class Direct3DShaderNodes : public ::testing::Test {
protected:
    Direct3DShaderNodes()
    {
        // The folder must be an allowed root before a shader opens an effect file in it.
        addAllowedLocalRoot(wide(folder.path()).c_str());
        if (!test.initialized)
            return;
        traversal = std::make_unique<GGvglRenderTraversal>(test.state.get());
        traversal->browser = &browser;
        browser.reporter = &reporter;
    }
    ~Direct3DShaderNodes() override
    {
        // Nodes are released first, while the traversal and the render state they were applied
        // with still exist. The allowed roots live outside the fixture and are reset so that the
        // next test does not inherit this folder.
        nodes.clear();
        traversal.reset();
        resetAllowedLocalRoots();
    }

    // Builds a node of the given type with its url entries in order. The handle in nodes keeps it
    // alive, so the returned reference stays good until the fixture is destroyed.
    template <class T>
    T& shader(std::initializer_list<std::wstring> entries)
    {
        auto* node = new T;
        nodes.emplace_back(node);
        node->setBrowser(&browser);
        for (const std::wstring& entry : entries)
            node->url.appendWithoutTouch(GString(entry.c_str()));
        node->setName(L"S");
        return *node;
    }
    std::wstring file(const std::string& name, const std::string& text)
    {
        const std::string path = folder.path() + "/" + name;
        // Binary mode keeps the line ends as written, and the temporary stream closes at the end
        // of the statement, so the file is complete before its path is handed out.
        std::ofstream(path, std::ios::binary) << text;
        return wide(path);
    }
    GDX9FXShader* currentEffect() const { return test.state->currentEffect(); }

    testsupport::TempFolder folder{"telvora-d3d-shaders"};
    // Declared before the traversal, which holds a raw pointer to its state: members are destroyed
    // in reverse order, so the state goes last.
    Dx9StateOnDevice test;
    std::unique_ptr<GGvglRenderTraversal> traversal;
    testsupport::RecordingReporter reporter;
    RecordingBrowserServices browser;
    std::vector<GvNodeHandle> nodes;
};

TEST_F(Direct3DShaderNodes, GlslEntriesAreRefusedQuietlyAndHlslProgramsBindWithTheirStageBit)
{
    ASSERT_TRUE(test.initialized);
    auto& vertex = shader<GvVertexShader>({L"glsl:void main(){gl_Position=ftransform();}", kHlslVertex});
    // The GLSL entry at index 0 is passed over and the HLSL entry at index 1 compiles within the
    // same call. That call answers 65; the next one, with the program ready, answers 1.
    EXPECT_EQ(vertex.apply(*traversal), 65);
    EXPECT_EQ(vertex.urlIndex(), 1);
    EXPECT_EQ(vertex.apply(*traversal), 1);
    EXPECT_EQ(test.state->effects().currentVertexShader(), vertex.hlslProgram());

    // An effect file is no pixel program: refused, and the next entry compiles.
    auto& pixel = shader<GvFragmentShader>({file("flat.fx", kEffect), kHlslPixel});
    EXPECT_EQ(pixel.apply(*traversal), 67);
    EXPECT_EQ(pixel.urlIndex(), 1);
    EXPECT_EQ(test.state->effects().currentPixelShader(), pixel.hlslProgram());
    // Two entries have been refused by now, one in each node, and neither may leave a warning
    // because a later entry worked.
    EXPECT_TRUE(reporter.texts(Level::Warning).empty()) << std::string(reporter.all().begin(), reporter.all().end());

    // A composed shader binds nothing here: its part compiles, the program never links.
    auto& part = shader<GvShaderPart>({kHlslVertex});
    auto& composed = shader<GvComposedShader>({});
    composed.parts.append(&part);
    // Clears the vertex program bound above, so that the null check below speaks for the composed
    // shader alone.
    test.state->unbindShaders();
    EXPECT_EQ(composed.apply(*traversal), 0);
    EXPECT_TRUE(refIsValid(part.shaderObject()));
    EXPECT_EQ(test.state->effects().currentVertexShader(), nullptr);
}

// A ShaderAppearance whose HLSL vertex program works and leaves the material alone keeps it bound, with or
// without a working fragment shader; a failing vertex shader leaves the plain appearance.
TEST_F(Direct3DShaderNodes, AShaderAppearanceKeepsAWorkingVertexProgramBound)
{
    ASSERT_TRUE(test.initialized);
    // The vertex url differs only in the last case, whose text does not compile; the second case
    // adds a pixel program to show that it does not displace the vertex program.
    const struct {
        const char* name;
        std::wstring vertexUrl;
        bool withFragment;
        bool vertexBound;
    } cases[] = {
        {"vertex program alone", kHlslVertex, false, true},
        {"vertex and fragment programs", kHlslVertex, true, true},
        {"vertex shader failing", L"hlsl:not a program", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* look = new GvShaderAppearance;
        nodes.emplace_back(look);
        look->setBrowser(&browser);
        auto& vertex = shader<GvVertexShader>({c.vertexUrl});
        look->vertexShader.setValue(&vertex);
        if (c.withFragment)
            look->fragmentShader.setValue(&shader<GvFragmentShader>({kHlslPixel}));
        // Without this the last case would still find the vertex program bound by the case before
        // it and fail.
        test.state->unbindShaders();
        look->applyAppearance(*traversal);
        // Compares presence first, then identity, so a program left over from another node cannot
        // pass for this one.
        EXPECT_EQ(test.state->effects().currentVertexShader() != nullptr, c.vertexBound);
        if (c.vertexBound) {
            EXPECT_EQ(test.state->effects().currentVertexShader(), vertex.hlslProgram());
        }
    }
}

// An inline effect answers 52, written as 4 + 16 + 32, and becomes the state's current effect. It
// does not occupy the separate vertex program slot, which is why currentVertexShader stays null.
TEST_F(Direct3DShaderNodes, VertexEffectsTakeMaterialAndTextureAndComeBackAfterDeviceLoss)
{
    ASSERT_TRUE(test.initialized);
    auto& vertex = shader<GvVertexShader>({L"fx:" + wide(kEffect)});
    EXPECT_EQ(vertex.apply(*traversal), 4 + 16 + 32);
    ASSERT_NE(vertex.effect(), nullptr);
    EXPECT_EQ(currentEffect(), vertex.effect());
    EXPECT_EQ(test.state->effects().currentVertexShader(), nullptr);

    // The node still points to its effect after the loss, but that effect is no longer valid until
    // a device is bound again and the node is applied.
    test.state->onDeviceLost(0);
    EXPECT_FALSE(vertex.effect()->isValid());
    test.state->bindDevice(&test.device);
    EXPECT_EQ(vertex.apply(*traversal), 4 + 16 + 32);
    // The effect is fetched from the node again, not kept from before the loss, since the reload
    // may have given the node a different object.
    ASSERT_NE(vertex.effect(), nullptr);
    EXPECT_TRUE(vertex.effect()->isValid());
    EXPECT_EQ(currentEffect(), vertex.effect());
}

// Two nodes naming the same path get one effect object, found in the state under that path. The
// technique is therefore chosen on each apply: the node without a technique gets First, the first
// one in the text, and the other switches the shared effect to Main.
TEST_F(Direct3DShaderNodes, PackagedShadersShareTheirEffectFileAndSelectTheirTechnique)
{
    ASSERT_TRUE(test.initialized);
    const std::wstring path = file("shared.fx", kEffect);
    auto& first = shader<GvPackagedShader>({path});
    auto& second = shader<GvPackagedShader>({path});
    second.technique.setValue(L"Main");
    EXPECT_EQ(first.apply(*traversal), 4 + 16 + 32);
    // Has to be read before the second node is applied, because that apply changes the technique
    // of the same effect.
    EXPECT_EQ(currentEffect()->techniqueName(), L"First");
    EXPECT_EQ(second.apply(*traversal), 4 + 16 + 32);
    EXPECT_EQ(first.effect(), second.effect());
    EXPECT_EQ(currentEffect()->techniqueName(), L"Main");
    EXPECT_EQ(test.state->findEffect(path.c_str()), first.effect());

    // Inline text compiles once and says so.
    auto& inlined = shader<GvPackagedShader>({L"fx:" + wide(kEffect), L"never.fx"});
    EXPECT_EQ(inlined.apply(*traversal), 4 + 16 + 32);
    EXPECT_EQ(inlined.apply(*traversal), 4 + 16 + 32);
    // The first entry works, so the index stays at 0 and never.fx is not reached.
    EXPECT_EQ(inlined.urlIndex(), 0);
    EXPECT_TRUE(inlined.isValid.getValue());
    EXPECT_TRUE(inlined.isSelected.getValue());
    // A generation of 1 after two applies shows that the second one reused the compiled effect.
    EXPECT_EQ(test.state->effects().effectGeneration(inlined.effect()), 1u);
}

// An effect whose include climbs out of its folder, and one that includes itself, both end in -1
// with one compile error and one warning that no url could be loaded.
TEST_F(Direct3DShaderNodes, HostileEffectNamesFailWithOneReportEach)
{
    ASSERT_TRUE(test.initialized);
    const std::string climbing = std::string("#include \"../x.fxh\"\n") + kEffect;
    const std::string self = std::string("#include \"self.fx\"\n") + kEffect;
    // The file has to bear the very name its include line uses, or the include would not lead back
    // to it.
    file("self.fx", self);
    const struct {
        const char* name;
        std::wstring url;
    } cases[] = {
        {"include above the folder", file("climbing.fx", climbing)},
        {"effect including itself", wide(folder.path() + "/self.fx")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are per case, so the reports of the previous one must go.
        reporter.clear();
        auto& node = shader<GvPackagedShader>({c.url});
        EXPECT_EQ(node.apply(*traversal), -1);
        EXPECT_EQ(reporter.count(Level::Error, L"Error compiling FX shader"), 1u)
            << std::string(reporter.all().begin(), reporter.all().end());
        EXPECT_EQ(reporter.count(Level::Warning, L"Can't load any URL"), 1u);
    }
    // Asks the include manager directly, without a compile. An empty result means refused:
    // sub/../../x.fxh enters a folder but leaves two, so it ends one level above the root, and an
    // empty name is refused as well.
    CFXIncludeManager includes(wide(folder.path()));
    for (const char* refused : {"../x.fxh", "/etc/passwd", "sub/../../x.fxh", ""})
        EXPECT_TRUE(includes.resolve(refused).empty()) << refused;
    // A plain name inside the folder resolves to the folder path, a slash and the name.
    EXPECT_EQ(includes.resolve("self.fx"), wide(folder.path() + "/self.fx"));
}

TEST_F(Direct3DShaderNodes, ALoadSensorSeesAPackagedShaderCompileOrFail)
{
    ASSERT_TRUE(test.initialized);
    for (const bool compiles : {true, false}) {
        SCOPED_TRACE(compiles ? "compiles" : "every url fails");
        // The failing case has a single entry, so no later url can rescue the node.
        auto& node = shader<GvPackagedShader>({compiles ? L"fx:" + wide(kEffect) : std::wstring(L"fx:broken")});
        auto* sensor = new GvLoadSensor;
        nodes.emplace_back(sensor);
        sensor->setBrowser(&browser);
        sensor->watchList.append(&node);
        // The node is applied before the sensor is evaluated, since the sensor reports the outcome
        // of a load that has already been tried.
        node.apply(*traversal);
        sensor->evaluate();
        EXPECT_EQ(sensor->isLoaded.getValue() != 0, compiles);
    }
}

}  // namespace
