// A DeferredNode on a recording Direct3D 9 device: the lights its light pass draws, in what order and under
// which technique, what it tells, and what it leaves alone.

#include "core/GFrameRenderer.h"
#include "core/GPlayerOptions.h"
#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9FXShader.h"
#include "nodes/shaders/GvDeferredNode.h"
#include "nodes/shaders/GvPostProcessing.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "platform/d3d9/D3D9Recording.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GSetStateParameter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The geometry pass writes white and a constant place into the two targets.
constexpr const char* kGlobalEffect = R"(PackagedShader { language "FX" url "fx:
float4x4 worldViewProjection : WORLDVIEWPROJECTION;
float4 vertexMain(float4 position : POSITION) : POSITION { return mul(position, worldViewProjection); }
struct Targets { float4 colour : COLOR0; float4 place : COLOR1; };
Targets pixelMain() { Targets o; o.colour = float4(1, 1, 1, 1); o.place = float4(0.5, 0.5, 0.5, 1); return o; }
technique Main { pass p0 { VertexShader = compile vs_3_0 vertexMain(); PixelShader = compile ps_3_0 pixelMain(); } }
" })";

// Each technique marks its passes on the device with its own alpha reference: 17 directional, 34 spot,
// 51 point.
std::string lightEffect(bool withPointLight)
{
    std::string text = R"(PackagedShader { language "FX" url "fx:
float2 halfPixel;
texture renderTarget0;
texture renderTarget1;
float4 quadMain(float3 position : POSITION) : POSITION { return float4(position, 1); }
float4 lightMain() : COLOR { return float4(1, 0, 0, 1); }
technique directionalLight { pass p0 { AlphaRef = 17; VertexShader = compile vs_3_0 quadMain(); PixelShader = compile ps_3_0 lightMain(); } }
technique spotLight { pass p0 { AlphaRef = 34; VertexShader = compile vs_3_0 quadMain(); PixelShader = compile ps_3_0 lightMain(); } }
)";
    if (withPointLight)
        text += "technique pointLight { pass p0 { AlphaRef = 51; VertexShader = compile vs_3_0 quadMain(); "
                "PixelShader = compile ps_3_0 lightMain(); } }\n";
    return text + "\" }";
}

// A light effect whose directional lights show the colour the geometry pass left in the first target.
constexpr const char* kSurfaceLightEffect = R"(PackagedShader { language "FX" url "fx:
float2 halfPixel;
texture renderTarget0;
texture renderTarget1;
sampler2D surfaceSampler = sampler_state { Texture = <renderTarget0>; MinFilter = POINT; MagFilter = POINT; };
struct Quad { float4 position : POSITION; float2 uv : TEXCOORD0; };
Quad quadMain(float3 position : POSITION, float2 uv : TEXCOORD0) { Quad o; o.position = float4(position.xy, 0.5, 1); o.uv = uv; return o; }
float4 surfaceMain(float2 uv : TEXCOORD0) : COLOR { return tex2D(surfaceSampler, uv); }
technique directionalLight { pass p0 { VertexShader = compile vs_3_0 quadMain(); PixelShader = compile ps_3_0 surfaceMain(); } }
" })";

// The post-processing pass shows the light target on the frame.
constexpr const char* kShowLightTarget = "  combinePostProcess PostProcessing { inputTexture USE LIGHT }\n";

struct WorldParts {
    std::string globalShader = kGlobalEffect;
    std::string before;
    std::string after;
    std::string lights;
    std::string lightShader = lightEffect(true);
    std::string firstTarget = "CompositeTexture3D { }";
    std::string secondTarget = "CompositeTexture3D { }";
    std::string combine;
};

std::string deferredWorld(const WorldParts& parts)
{
    return parts.before + "NavigationInfo { headlight FALSE }\nViewpoint { position 0 0 6 }\n"
           "DEF D DeferredNode {\n  globalShader " +
           parts.globalShader + "\n  lightShader " + parts.lightShader + "\n  renderTargets [ " +
           parts.firstTarget + " " + parts.secondTarget +
           " ]\n  lightRenderTarget DEF LIGHT CompositeTexture3D { parameter [ \"depth=NONE\" ] }\n" + parts.combine +
           "  children [ " + parts.lights +
           " Shape { appearance Appearance { material Material { } } geometry Box { size 2 2 2 } } ]\n}\n" + parts.after;
}

// A device that draws into four targets at once.
D3D9Description fourTargets()
{
    D3D9Description description;
    description.caps.NumSimultaneousRTs = 4;
    return description;
}

class Dx9DeferredWorld : public testsupport::WorldPlayer {
protected:
    explicit Dx9DeferredWorld(const D3D9Description& description = fourTargets()) : scope(description) {}

    void SetUp() override
    {
        reporter.setVerbose(true);
        player->setReporter(&reporter);
        GDeviceDescription description;
        description.kind = GPlayer::kDeviceDirect3D9;
        const RECT rectangle{0, 0, 64, 48};
        ASSERT_EQ(player->createDevice(description, &rectangle), 0);
        ASSERT_NE(player->getRenderState(), nullptr);
        width_ = 64;
        height_ = 48;
    }

    // The techniques the light pass drew with, one entry per light drawn: 17 directional, 34 spot, 51 point.
    std::vector<int32_t> lightDraws()
    {
        std::vector<int32_t> marks;
        for (const D3D9LoggedCall& call : scope.log().callsNamed("SetRenderState")) {
            for (const int32_t mark : {17, 34, 51}) {
                char text[40];
                std::snprintf(text, sizeof text, "state=24, value=0x%x", mark);
                if (call.arguments == text)
                    marks.push_back(mark);
            }
        }
        return marks;
    }
    GvDeferredNode* node() { return named<GvDeferredNode>(L"D"); }

    D3D9RecordingScope scope;
};

// Directional lights draw first, then spot lights, then point lights, each kind under one technique; a point
// light wholly off the screen is not drawn; an effect that lacks a kind's technique leaves those lights out and
// says so once.
TEST_F(Dx9DeferredWorld, TheLightPassDrawsTheCollectedLightsByKind)
{
    struct Case {
        const char* name;
        std::string lights;
        bool withPointLight;
        std::vector<int32_t> drawn;
    };
    const std::string point = "PointLight { location 0 0 1 radius 3 } ";
    const std::string directional = "DirectionalLight { direction 0 0 -1 } ";
    const std::string spot = "SpotLight { location 0 0 2 direction 0 0 -1 radius 5 cutOffAngle 0.5 } ";
    const std::string otherPoint = "PointLight { location 0.5 0 1 radius 3 color 0 1 0 } ";
    const Case cases[] = {
        {"point, directional, spot, point", point + directional + spot + otherPoint, true, {17, 34, 51, 51}},
        {"a point light off the screen", point + "PointLight { location 100 0 0 radius 1 } ", true, {51}},
        {"no pointLight technique", point + directional + otherPoint, false, {17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        WorldParts parts;
        parts.lights = c.lights;
        parts.lightShader = lightEffect(c.withPointLight);
        ASSERT_TRUE(load(deferredWorld(parts)));
        ASSERT_TRUE(frames(2));
        ASSERT_NE(node(), nullptr);
        EXPECT_EQ(node()->lightState(), 1);
        scope.log().clear();
        ASSERT_TRUE(frames(2));
        std::vector<int32_t> expected = c.drawn;
        expected.insert(expected.end(), c.drawn.begin(), c.drawn.end());
        EXPECT_EQ(lightDraws(), expected);
        EXPECT_EQ(reporter.count(L"Not a valid technique pointLight"), c.withPointLight ? 0u : 1u);
    }
}

// In the geometry pass each appearance picks the pass effect's variant of its technique: the material box
// "Main_material"; the textured box would take "Main_texture", which the effect lacks, so it keeps "Main".
// Each technique marks its pass with its own alpha reference.
TEST_F(Dx9DeferredWorld, AppearancesPickTheirVariantOfThePassTechnique)
{
    const auto technique = [](const char* name, int32_t mark) {
        return std::string("technique ") + name + " { pass p0 { AlphaRef = " + std::to_string(mark) +
               "; VertexShader = compile vs_3_0 vertexMain(); PixelShader = compile ps_3_0 pixelMain(); } }\n";
    };
    WorldParts parts;
    parts.globalShader = std::string(R"(PackagedShader { language "FX" url "fx:
float4x4 worldViewProjection : WORLDVIEWPROJECTION;
float4 vertexMain(float4 position : POSITION) : POSITION { return mul(position, worldViewProjection); }
struct Targets { float4 colour : COLOR0; float4 place : COLOR1; };
Targets pixelMain() { Targets o; o.colour = float4(1, 1, 1, 1); o.place = float4(0.5, 0.5, 0.5, 1); return o; }
)") + technique("Main", 70) + technique("Main_material", 71) + "\" }";
    parts.lights = "Transform { translation 1 0 0 children Shape { appearance Appearance { texture PixelTexture "
                   "{ image 1 1 3 0xFF0000 } } geometry Box { size 0.5 0.5 0.5 } } } ";
    ASSERT_TRUE(load(deferredWorld(parts)));
    ASSERT_TRUE(frames(2));
    scope.log().clear();
    ASSERT_TRUE(frames(1));
    int32_t material = 0;
    int32_t base = 0;
    for (const D3D9LoggedCall& call : scope.log().callsNamed("SetRenderState")) {
        material += call.arguments == "state=24, value=0x47" ? 1 : 0;
        base += call.arguments == "state=24, value=0x46" ? 1 : 0;
    }
    EXPECT_EQ(material, 1);
    EXPECT_EQ(base, 1);
}

// Every target is drawn into from one frame to the next; a target the device cannot make is told once, and a
// target that never updates abandons the frame before any target is touched.
TEST_F(Dx9DeferredWorld, TargetsThatCannotBeUsedAreToldOnceOrAbandonTheFrame)
{
    WorldParts parts;
    parts.lights = "PointLight { location 0 0 1 radius 3 } ";
    parts.secondTarget = "CompositeTexture3D { update \"NONE\" }";
    ASSERT_TRUE(load(deferredWorld(parts)));
    scope.log().clear();
    ASSERT_TRUE(frames(2));
    ASSERT_NE(node(), nullptr);
    EXPECT_EQ(node()->lastAnswer(), GvDeferredNode::kFrameAbandoned);
    EXPECT_TRUE(lightDraws().empty());
    for (const D3D9LoggedCall& call : scope.log().callsNamed("SetRenderTarget"))
        EXPECT_EQ(call.arguments.find("index=1"), std::string::npos) << "no targets bound together";
    auto* first = rtCast<GvCompositeTexture3D>(node()->renderTargets.get1Value(0));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->handle.isValid()) << "the first target is not made either";
}

struct Dx9DeferredRefusedTarget : Dx9DeferredWorld {
    static D3D9Description refusing()
    {
        D3D9Description description = fourTargets();
        for (const char* call : {"CreateTexture", "CreateRenderTarget"})
            description.answers.push_back({call, "width=24", D3DERR_OUTOFVIDEOMEMORY, -1});
        return description;
    }
    Dx9DeferredRefusedTarget() : Dx9DeferredWorld(refusing()) {}
};

TEST_F(Dx9DeferredRefusedTarget, ATargetTheDeviceCannotMakeIsToldOnce)
{
    WorldParts parts;
    parts.secondTarget = "CompositeTexture3D { pixelWidth 24 pixelHeight 24 }";
    ASSERT_TRUE(load(deferredWorld(parts)));
    ASSERT_TRUE(frames(3));
    EXPECT_EQ(reporter.count(L"Error during defining CompositeTexture3D D in DeferredNode"), 1u);
}

// A frame rendered to a bitmap composes through one texture of the node's own, the same in every frame; the
// post-processing node gets back the outputs the world gave it.
TEST_F(Dx9DeferredWorld, FramesToABitmapComposeThroughOneTexture)
{
    WorldParts parts;
    parts.lights = "PointLight { location 0 0 1 radius 3 } ";
    parts.combine = "  combinePostProcess PostProcessing { outputTexture DEF OWN CompositeTexture3D { } }\n";
    ASSERT_TRUE(load(deferredWorld(parts)));
    std::unique_ptr<GRenderBitmapMethod> kept = player->frameRenderer().createBitmapMethod(L"");
    uint8_t* jpeg = nullptr;
    kept->setOutputBuffer(&jpeg);
    const GvCompositeTexture3D* textures[2] = {};
    for (const GvCompositeTexture3D*& texture : textures) {
        bool newFrame = false;
        ASSERT_TRUE(player->renderToBitmap(L"frame.jpg", 64, 48, L"", &kept, &newFrame));
        ASSERT_NE(node(), nullptr);
        texture = node()->compositionTexture();
        auto* post = rtCast<GvPostProcessing>(node()->combinePostProcess.get1Value(0));
        ASSERT_NE(post, nullptr);
        ASSERT_EQ(post->outputTexture.getCount(), 1);
        EXPECT_EQ(post->outputTexture.get1Value(0), named(L"OWN"));
    }
    std::free(jpeg);
    EXPECT_NE(textures[0], nullptr);
    EXPECT_EQ(textures[0], textures[1]);
}

// A deferred world on the plain Direct3D 9 device, whose frames are read back.
class Dx9DeferredFrames : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createDevice(64, 48, GPlayer::kDeviceDirect3D9));
    }
};

// The geometry pass draws the browser's background behind its shapes while the browser draws backgrounds: the
// light pass then finds its surface in the corners of the view.
TEST_F(Dx9DeferredFrames, TheGeometryPassDrawsTheBrowsersBackground)
{
    WorldParts parts;
    parts.before = "Background { skyColor [ 0 0 1, 0 0 1 ] skyAngle [ 1.6 ] groundColor [ 0 1 0, 0 1 0 ] "
                   "groundAngle [ 1.6 ] }\n";
    parts.lights = "DirectionalLight { direction 0 0 -1 } ";
    parts.lightShader = kSurfaceLightEffect;
    parts.combine = kShowLightTarget;
    ASSERT_TRUE(load(deferredWorld(parts)));
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn ? "backgrounds drawn" : "backgrounds off");
        player->options().useBackground = drawn;
        ASSERT_TRUE(frames(2));
        const uint32_t corner = pixel(2, 2);
        EXPECT_EQ(corner & 0xFFFFFFu, drawn ? 0xFFFFFFu : 0u) << std::hex << corner;
        EXPECT_EQ(pixel(32, 24) & 0xFFFFFFu, 0xFFFFFFu) << "the box";
    }
}

// Transparent shapes of a frame drawn straight to the view test against the depth of the geometry pass: the
// opaque white panel behind the box shows around it and not over it. Shapes drawn after the node test
// against the frame's own depth again: the green square behind the box shows.
TEST_F(Dx9DeferredFrames, TransparentShapesOfAFrameHideBehindTheGeometryPassDepth)
{
    WorldParts parts;
    parts.lights = "DirectionalLight { direction 0 0 -1 } "
                   "Shape { appearance Appearance { material Material { transparency 0.5 } } "
                   "geometry IndexedFaceSet { coord Coordinate { point [ -3 -3 -2, 3 -3 -2, 3 3 -2, -3 3 -2 ] } "
                   "coordIndex [ 0 1 2 3 -1 ] } } ";
    parts.combine = kShowLightTarget;
    parts.after = "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 1 0 } } "
                  "geometry IndexedFaceSet { coord Coordinate { point [ -0.5 -0.5 -2.5, 0.5 -0.5 -2.5, 0.5 0.5 -2.5, "
                  "-0.5 0.5 -2.5 ] } coordIndex [ 0 1 2 3 -1 ] } }\n";
    ASSERT_TRUE(load(deferredWorld(parts)));
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(pixel(14, 24) & 0xFFFFFFu, 0xFFFFFFu) << "the panel beside the box";
    const uint32_t box = pixel(24, 24);
    EXPECT_EQ(box & 0xFFFFu, 0u) << std::hex << box << ": the light target's red, not the panel";
    const uint32_t square = pixel(32, 24);
    EXPECT_EQ(square & 0xFFFFFFu, 0x00FF00u) << std::hex << square;
}

// While a deferred geometry pass runs, a shape's effect keeps the technique the pass chose and only notes the
// one the shape asks for; the next use without a technique selects the noted one.
TEST(GDX9DeferredTechnique, AShapesTechniqueWaitsForTheEndOfTheGeometryPass)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    const std::string text = "float4 pixelMain() : COLOR { return float4(1, 0, 0, 1); }\n"
                             "technique first { pass p0 { PixelShader = compile ps_3_0 pixelMain(); } }\n"
                             "technique second { pass p0 { PixelShader = compile ps_3_0 pixelMain(); } }\n";
    GShader* effect = test.state->compileEffect(nullptr, text.data(), uint32_t(text.size()), nullptr,
                                                nullptr, false);
    ASSERT_NE(effect, nullptr);
    auto& fx = *dynamic_cast<GDX9FXShader*>(effect);
    NoStateParameters setter;
    ASSERT_GT(test.state->useEffect(effect, L"first", setter, nullptr), 0);
    EXPECT_EQ(fx.techniqueName(), L"first");
    test.state->setEffectFlag(true);
    test.state->useEffect(effect, L"second", setter, nullptr);
    EXPECT_EQ(fx.techniqueName(), L"first");
    test.state->setEffectFlag(false);
    test.state->useEffect(effect, L"", setter, nullptr);
    EXPECT_EQ(fx.techniqueName(), L"second");
}

}  // namespace
