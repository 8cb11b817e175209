#include "Dx9StateOnDevice.h"

#include "device/dx9/GDX9FXShader.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "base/Matrix.h"
#include "traversal/GSetStateParameter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A flat-colour effect whose global script is put in place of GLOBAL.
constexpr const char* kScriptedEffect = R"(
float4x4 transform : WORLDVIEWPROJECTION;
float4x4 lightTransform;
float4 colour = {1, 0, 0, 1};
float passIndex : PASS;
texture halfTarget : RENDERCOLORTARGET < float2 ViewportRatio = {0.5, 0.5}; >;
float sas : STANDARDSGLOBAL < string Script = "@SCRIPT@"; > = 0.8;
float4 vertexMain(float4 position : POSITION) : POSITION { return mul(position, transform); }
float4 pixelMain() : COLOR { return colour; }
technique Main < string Script = "Pass=p0; Pass=1;"; >
{
    pass p0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); }
    pass p1 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); }
}
technique Loop < string Script = "Technique=Loop; Technique=Other;"; >
{
    pass a { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); }
}
technique Other < string Script = "Technique=Loop;"; >
{
    pass b { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); }
}
)";

std::string messages(const testsupport::RecordingReporter& reporter)
{
    const std::wstring all = reporter.all();
    return std::string(all.begin(), all.end());
}

std::string withGlobalScript(const std::string& script)
{
    std::string text = kScriptedEffect;
    text.replace(text.find("@SCRIPT@"), 8, script);
    return text;
}

HRESULT compileText(GDX9FXShader& effect, GDX9RenderState& state, const std::string& text,
                    GReporter* reporter = nullptr)
{
    return effect.compile(state, nullptr, text.data(), uint32_t(text.size()), nullptr, reporter);
}

struct ExpectedCommand {
    int32_t id;
    std::wstring value;
    // A technique, pass or parameter name, "" for none.
    std::string handleOf;
    int32_t index;
};

D3DXHANDLE named(ID3DXEffect* effect, const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (D3DXHANDLE technique = effect->GetTechniqueByName(name.c_str()))
        return technique;
    for (const char* technique : {"Main", "Loop", "Other"})
        if (D3DXHANDLE pass = effect->GetPassByName(effect->GetTechniqueByName(technique), name.c_str()))
            return pass;
    return effect->GetParameterByName(nullptr, name.c_str());
}

void expectCommands(ID3DXEffect* effect, const GDX9EffectScriptContext::Commands* commands,
                    const std::vector<ExpectedCommand>& expected)
{
    ASSERT_NE(commands, nullptr);
    ASSERT_EQ(commands->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*commands)[i].id, expected[i].id);
        EXPECT_EQ((*commands)[i].value, expected[i].value);
        EXPECT_EQ((*commands)[i].handle, named(effect, expected[i].handleOf));
        EXPECT_EQ((*commands)[i].index, expected[i].index);
    }
}

TEST(GDX9EffectScriptTest, GlobalScriptsRecordTheirCommandsAndReadEachNamedScriptOnce)
{
    const struct {
        const char* name;
        std::string script;
        std::vector<ExpectedCommand> global;
    } cases[] = {
        {"technique", "Technique=Main;", {{17, L"Main", "Main", 0}}},
        {"empty target", "RenderColorTarget0=;", {{14, L"", "", 0}}},
        {"unknown command skipped", "Bogus=colour; Clear=colour;", {{1, L"colour", "colour", 0}}},
        {"case and spacing", " clearsetcolor = colour ;DRAW=Geometry", {{2, L"colour", "colour", 0}, {5, L"Geometry", "", 0}}},
        {"named twice", "Technique=Main; Technique=Main;", {{17, L"Main", "Main", 0}, {17, L"Main", "Main", 0}}},
        {"cycle", "Technique=Loop;", {{17, L"Loop", "Loop", 0}}},
        {"target", "RenderColorTarget=halfTarget;RenderDepthStencilTarget=missing;",
         {{14, L"halfTarget", "halfTarget", 0}, {16, L"missing", "", 0}}},
        {"no value", "Clear; Draw", {{1, L"", "", 0}, {5, L"", "", 0}}},
    };
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GDX9FXShader effect;
        ASSERT_EQ(compileText(effect, *test.state, withGlobalScript(c.script)), D3D_OK);
        ASSERT_TRUE(effect.isScripted());
        ID3DXEffect* d3dx = effect.d3dxEffect();
        expectCommands(d3dx, &effect.scripts().globalScript(), c.global);
        const D3DXHANDLE main = d3dx->GetTechniqueByName("Main");
        if (c.script.find("Main") != std::string::npos) {
            // Main's passes by name and by index, read once however often Main is named.
            expectCommands(d3dx, effect.scripts().findScript(main), {{13, L"p0", "p0", 0}, {13, L"1", "p1", 1}});
        } else {
            EXPECT_EQ(effect.scripts().findScript(main), nullptr);
        }
        if (c.script.find("Loop") != std::string::npos) {
            expectCommands(d3dx, effect.scripts().findScript(d3dx->GetTechniqueByName("Loop")),
                           {{17, L"Loop", "Loop", 0}, {17, L"Other", "Other", 0}});
            expectCommands(d3dx, effect.scripts().findScript(d3dx->GetTechniqueByName("Other")),
                           {{17, L"Loop", "Loop", 0}});
        }
    }
}

TEST(GDX9EffectScriptTest, MissingScriptsAndHandlesAnswerFailure)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    std::string text = kScriptedEffect;
    text.replace(text.find("< string Script = \"@SCRIPT@\"; >"), 31, "");
    GDX9FXShader effect;
    ASSERT_EQ(compileText(effect, *test.state, text), D3D_OK);
    EXPECT_FALSE(effect.isScripted());
    EXPECT_TRUE(effect.scripts().globalScript().empty());

    GDX9EffectScriptContext context;
    ID3DXEffect* d3dx = effect.d3dxEffect();
    GDX9EffectScriptContext::Commands list;
    EXPECT_EQ(context.parseGlobalScript(d3dx, nullptr), E_FAIL);
    EXPECT_EQ(context.parseGlobalScript(d3dx, d3dx->GetParameterByName(nullptr, "sas")), E_FAIL);
    EXPECT_EQ(context.parsePassScript(d3dx, d3dx->GetPass(d3dx->GetTechniqueByName("Main"), 0), list), E_FAIL);
    EXPECT_EQ(context.parseTechniqueScript(d3dx, d3dx->GetTechniqueByName("Main"), list), D3D_OK);
    EXPECT_EQ(list.size(), 2u);
    int32_t index = -1;
    EXPECT_TRUE(GDX9EffectScriptContext::findPassIndex(d3dx, d3dx->GetTechniqueByName("Main"), "p1", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(GDX9EffectScriptContext::findPassIndex(d3dx, d3dx->GetTechniqueByName("Main"), "p9", index));
    EXPECT_EQ(index, 0);
}

struct RecordingSetter final : GSetStateParameter {
    void setStateParameter(int32_t code, int32_t index, GShaderParameters&) override { written.emplace_back(index, code); }
    std::vector<std::pair<int32_t, int32_t>> written;
};

TEST(GDX9FXShaderTest, ParametersBindBySemanticOrNameAndTargetsTakeTheirRatio)
{
    Dx9StateOnDevice test({}, 64, 48);
    ASSERT_TRUE(test.initialized);
    GDX9FXShader effect;
    testsupport::RecordingReporter reporter;
    reporter.setVerbose(true);
    ASSERT_EQ(compileText(effect, *test.state, withGlobalScript("Technique=Main;"), &reporter), D3D_OK)
        << messages(reporter);
    EXPECT_EQ(effect.compileCount, 1u);
    ID3DXEffect* d3dx = effect.d3dxEffect();

    // WORLDVIEWPROJECTION binds 16 whatever the name; lightTransform is in neither table.
    std::vector<int32_t> ids;
    for (const auto& [location, id] : effect.bindings())
        ids.push_back(id);
    EXPECT_EQ(ids, std::vector<int32_t>{16});
    EXPECT_EQ(effect.handleAt(effect.bindings()[0].first), d3dx->GetParameterByName(nullptr, "transform"));
    EXPECT_EQ(reporter.count(L"Shader: Unknown Matrix parameter: lightTransform\n"), 1u);
    EXPECT_EQ(effect.passParameter(), d3dx->GetParameterByName(nullptr, "passIndex"));

    IDirect3DBaseTexture9* target = nullptr;
    ASSERT_EQ(d3dx->GetTexture(d3dx->GetParameterByName(nullptr, "halfTarget"), &target), D3D_OK);
    ASSERT_NE(target, nullptr);
    D3DSURFACE_DESC level{};
    static_cast<IDirect3DTexture9*>(target)->GetLevelDesc(0, &level);
    EXPECT_EQ(level.Width, 32u);
    EXPECT_EQ(level.Height, 24u);
    EXPECT_EQ(level.Usage & D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
    target->Release();

    // Technique names go through their hash; the current one answers at once.
    EXPECT_EQ(effect.techniqueName(), L"Main");
    EXPECT_TRUE(effect.setTechnique(&reporter, L"Main"));
    EXPECT_TRUE(effect.setTechnique(&reporter, L"Other"));
    EXPECT_EQ(d3dx->GetCurrentTechnique(), d3dx->GetTechniqueByName("Other"));
    EXPECT_FALSE(effect.setTechnique(&reporter, L"Absent"));
    EXPECT_TRUE(reporter.saw(L"Not a valid technique Absent"));

    // The pass parameter follows the pass begun.
    uint32_t passes = 0;
    ASSERT_EQ(effect.begin(passes, 0), D3D_OK);
    EXPECT_EQ(effect.beginPass(0), D3D_OK);
    effect.endPass();
    effect.end();
    ASSERT_TRUE(effect.setTechnique(&reporter, L"Main"));
    ASSERT_EQ(effect.begin(passes, 0), D3D_OK);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(effect.beginPass(1), D3D_OK);
    float passValue = -1.0f;
    d3dx->GetFloat(effect.passParameter(), &passValue);
    EXPECT_EQ(passValue, 1.0f);
    effect.endPass();
    effect.end();

    RecordingSetter setter;
    effect.applyStandardParameters(*test.state, setter);
    EXPECT_TRUE(setter.written.empty());
}

TEST(GDX9FXShaderTest, LightArraysFillOneRecordPerElement)
{
    const std::string text = R"(
struct Light { float4 diffuseColor; float4 position; };
Light lights[4] : LIGHT;
float4 colour = {1, 0, 0, 1};
float4 vertexMain(float4 position : POSITION) : POSITION { return position; }
float4 pixelMain() : COLOR { return colour; }
technique Main { pass p0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); } }
)";
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GDX9FXShader effect;
    testsupport::RecordingReporter reporter;
    ASSERT_EQ(compileText(effect, *test.state, text, &reporter), D3D_OK)
        << messages(reporter);
    EXPECT_EQ(effect.lights().size(), 4u);
    const GShaderLight light;
    EXPECT_TRUE(effect.setLight(0, 3, true, light, Matrix()));
    EXPECT_FALSE(effect.setLight(0, 4, true, light, Matrix()));
    EXPECT_FALSE(effect.setLight(0, -1, true, light, Matrix()));
}

std::wstring writeText(const testsupport::TempFolder& folder, const std::string& name, const std::string& text)
{
    const std::string path = folder.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return std::wstring(path.begin(), path.end());
}

TEST(GDX9FXShaderTest, HostileEffectsFailWithTheirErrorAndTheNextEffectStillCompiles)
{
    testsupport::TempFolder folder;
    addAllowedLocalRoot(std::wstring(folder.path().begin(), folder.path().end()).c_str());
    // The include beside the effect includes itself: the nesting has no end but the compiler's.
    writeText(folder, "self.fxh", "#include \"self.fxh\"\n");
    const std::string nested = "#include \"self.fxh\"\n" + withGlobalScript("Technique=Main;");
    const std::string annotated = R"(
texture picture < string ResourceName = "../x.png"; >;
texture absolute < string name = "/etc/passwd"; >;
float4 pixelMain() : COLOR { return float4(1, 0, 0, 1); }
technique Main { pass p0 { PixelShader = compile ps_2_0 pixelMain(); } }
)";
    const struct {
        const char* name;
        std::string text;
        bool compiles;
        std::wstring message;
    } cases[] = {
        {"2 MiB source", std::string(2u << 20, ' ') + "float4 c;", false, L"Error compiling FX shader"},
        {"include nested without end", nested, false, L"Error compiling FX shader"},
        {"annotation above the effect", annotated, true, L"Effect texture '../x.png' refused"},
        {"absolute annotation", annotated, true, L"Effect texture '/etc/passwd' refused"},
    };
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RecordingReporter reporter;
        GDX9FXShader effect;
        const std::wstring file = writeText(folder, "hostile.fx", c.text);
        const HRESULT result = effect.compile(*test.state, file.c_str(), nullptr, 0, nullptr, &reporter);
        EXPECT_EQ(SUCCEEDED(result), c.compiles);
        EXPECT_EQ(effect.isValid(), c.compiles);
        EXPECT_EQ(effect.hasFailed(), !c.compiles);
        EXPECT_EQ(reporter.count(testsupport::Level::Error, c.message), 1u) << messages(reporter);
        IDirect3DBaseTexture9* texture = nullptr;
        if (c.compiles) {
            effect.d3dxEffect()->GetTexture(effect.d3dxEffect()->GetParameterByName(nullptr, "picture"), &texture);
            EXPECT_EQ(texture, nullptr);
        }
        // The same object compiles a sound effect afterwards.
        EXPECT_EQ(compileText(effect, *test.state, withGlobalScript("Technique=Main;")), D3D_OK);
        EXPECT_FALSE(effect.hasFailed());
    }
    resetAllowedLocalRoots();
}

TEST(GDX9FXShaderTest, TwoEffectsCompileOnTwoThreadsAtOnce)
{
    Dx9StateOnDevice first;
    Dx9StateOnDevice second;
    ASSERT_TRUE(first.initialized && second.initialized);
    HRESULT results[2] = {E_FAIL, E_FAIL};
    GDX9FXShader effects[2];
    std::thread one([&] { results[0] = compileText(effects[0], *first.state, withGlobalScript("Technique=Main;")); });
    std::thread two([&] { results[1] = compileText(effects[1], *second.state, withGlobalScript("Technique=Loop;")); });
    one.join();
    two.join();
    EXPECT_EQ(results[0], D3D_OK);
    EXPECT_EQ(results[1], D3D_OK);
    EXPECT_EQ(effects[1].scripts().globalScript().size(), 1u);
}

// A render state on the layer's drawing device, width x height.
struct DrawingState {
    DrawingState(int32_t width, int32_t height)
    {
        if (!device.create(nullptr) || !device.resize(width, height))
            return;
        state.reset(static_cast<GDX9RenderState*>(device.createRenderState().release()));
        ready = state->initCapabilities();
        state->backBufferWidth = width;
        state->backBufferHeight = height;
    }
    // The back buffer's pixel at (x, y), rows top first, as 0xAARRGGBB.
    uint32_t pixel(int32_t x, int32_t y)
    {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(header);
        header.biWidth = 1;
        header.biHeight = 1;
        header.biPlanes = 1;
        header.biBitCount = 32;
        uint32_t value = 0;
        device.readPixels(header, &value, RECT{x, y, x + 1, y + 1});
        return value;
    }
    GDX9Device device;
    std::unique_ptr<GDX9RenderState> state;
    bool ready = false;
};

TEST(GDX9FXShaderTest, AnEffectDrawsTheColourParameterItsPixelShaderReturns)
{
    DrawingState drawing(32, 32);
    ASSERT_TRUE(drawing.ready);
    GDX9FXShader effect;
    testsupport::RecordingReporter reporter;
    ASSERT_EQ(compileText(effect, *drawing.state, withGlobalScript("Technique=Main;"), &reporter), D3D_OK)
        << messages(reporter);
    int32_t colour = -1;
    ASSERT_TRUE(effect.getParameterLocation(L"colour", colour));
    ASSERT_TRUE(effect.setVector3(colour, {0.0f, 1.0f, 0.0f}));
    for (const auto& [location, id] : effect.bindings())
        ASSERT_TRUE(effect.setMatrix(location, Matrix()));

    IDirect3DDevice9* d3d = drawing.state->d3dDevice();
    struct Vertex {
        float x, y, z;
    };
    const Vertex quad[] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
    d3d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3d->BeginScene();
    uint32_t passes = 0;
    ASSERT_EQ(effect.begin(passes, 0), D3D_OK);
    ASSERT_EQ(effect.beginPass(0), D3D_OK);
    d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d3d->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    effect.endPass();
    effect.end();
    d3d->EndScene();
    EXPECT_EQ(drawing.pixel(16, 16), 0xFF00FF00u);
}

}  // namespace
