#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "GlDrawTestSupport.h"
#include "base/BBox.h"
#include "device/dx9/Dx9StateOnDevice.h"
#include "device/opengl/GglRenderState.h"
#include "media/image/GImageBuffer.h"

namespace {

using gltest::DrawFixture;
using gltest::GlRecorder;

using GglFixedFunctionTest = DrawFixture;

GLint integer(GglRenderState& gl, GLenum name)
{
    GLint value = 0;
    gl.glGetIntegerv(name, &value);
    return value;
}

TEST_F(GglFixedFunctionTest, CodesOutsideTheTablesNeverReachGLAsInvalidValues)
{
    GLightHandle light;
    GMaterialHandle material;
    const Plane plane{{0.0f, 0.0f, 1.0f}, 0.0f};
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"depth func", [&] { gl.setDepthFunc(99); }},
        {"negative depth func", [&] { gl.setDepthFunc(-1); }},
        {"stencil func", [&] { gl.setStencilFunc(42, 0, 0xFFFFFFFFu); }},
        {"stencil op", [&] { gl.setStencilOp(-3, 77, 9); }},
        {"blend func", [&] { gl.setBlendFunc(99, -1); }},
        {"separate blend func", [&] { gl.setBlendFuncSeparate(50, 50, -50, 18); }},
        {"blend op", [&] { gl.setBlendOp(17); }},
        {"alpha func", [&] { gl.setAlphaFunc(12, 0.5f); }},
        {"unknown fog type", [&] { gl.setFog(L"fancy", false, {1.0f, 1.0f, 1.0f}, 0.0f, 1.0f, 1.0f, false); }},
        {"negative fog density", [&] { gl.setFog(L"exp", false, {1.0f, 1.0f, 1.0f}, 0.0f, 1.0f, -2.0f, false); }},
        {"light below 0", [&] { EXPECT_FALSE(gl.enableLight(-1, light)); }},
        {"light past the last", [&] { EXPECT_FALSE(gl.disableLight(gl.maxLights)); }},
        {"clip plane past the last", [&] { gl.setClipPlane(gl.maxClipPlanes, plane); }},
        {"negative line width", [&] { gl.setLineWidth(-1.0f); }},
        {"zero point size", [&] { gl.setPointSize(0.0f); }},
        {"shininess above GL's range",
         [&] { gl.setMaterial(material, {}, {1, 1, 1}, {}, {}, 1.0f, 500.0f, false); }},
        {"unknown shade mode", [&] { gl.setShadeModel(40); }},
        {"unknown render mode", [&] { gl.setRenderMode(55); }},
    };
    for (const auto& [name, call] : cases) {
        call();
        EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
    }
}

TEST_F(GglFixedFunctionTest, AnUnknownFogTypeKeepsTheModeGLHas)
{
    gl.setFog(L"EXPONENTIAL2", false, {0.5f, 0.5f, 0.5f}, 0.0f, 10.0f, 0.3f, false);
    EXPECT_EQ(integer(gl, GL_FOG_MODE), GL_EXP2);
    EXPECT_TRUE(gl.glIsEnabled(GL_FOG));
    gl.setFog(L"exponential", false, {0.5f, 0.5f, 0.5f}, 0.0f, 10.0f, 0.3f, false);
    EXPECT_EQ(integer(gl, GL_FOG_MODE), GL_EXP2);
    gl.setFog(L"linear", false, {0.5f, 0.5f, 0.5f}, 0.0f, 10.0f, 0.3f, false);
    EXPECT_EQ(integer(gl, GL_FOG_MODE), GL_LINEAR);
}

TEST_F(GglFixedFunctionTest, CullingOffLightsBothSides)
{
    gl.setCulling(false, false);
    EXPECT_TRUE(gl.twoSidedLighting);
    EXPECT_EQ(integer(gl, GL_LIGHT_MODEL_TWO_SIDE), 1);
    EXPECT_FALSE(gl.glIsEnabled(GL_CULL_FACE));
    gl.setCulling(true, true);
    EXPECT_FALSE(gl.twoSidedLighting);
    EXPECT_EQ(integer(gl, GL_LIGHT_MODEL_TWO_SIDE), 0);
    EXPECT_TRUE(gl.glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(gl, GL_FRONT_FACE), GL_CW);
}

TEST_F(GglFixedFunctionTest, LineStylesChooseTheirStipple)
{
    const struct {
        int32_t style;
        bool stippled;
        GLint pattern;
    } cases[] = {{0x1234, true, 0x1234}, {4, true, 0x2727}, {3, true, 0x0101}, {1, false, -1}, {13, true, 0xF66F}};
    for (const auto& c : cases) {
        gl.setLineStipple(c.style, 1);
        EXPECT_EQ(gl.glIsEnabled(GL_LINE_STIPPLE) == GL_TRUE, c.stippled) << c.style;
        if (c.stippled) {
            EXPECT_EQ(integer(gl, GL_LINE_STIPPLE_PATTERN), c.pattern) << c.style;
        }
    }
    gl.setLineStipple(2, 3);
    GLfloat width = 0.0f;
    gl.glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 3.0f);
}

TEST_F(GglFixedFunctionTest, TheSameMaterialAgainSendsOnlyItsShininess)
{
    GMaterialHandle material;
    GlRecorder recorder(gl);
    gl.setMaterial(material, {0.1f, 0.1f, 0.1f}, {0.5f, 0.2f, 0.1f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0, 0}, 1.0f, 20.0f,
                   false);
    EXPECT_EQ(recorder.materialColors.size(), 4u);
    EXPECT_EQ(recorder.materialFloats, 1);
    gl.setMaterial(material, {0.1f, 0.1f, 0.1f}, {0.5f, 0.2f, 0.1f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0, 0}, 1.0f, 20.0f,
                   false);
    EXPECT_EQ(recorder.materialColors.size(), 4u);
    EXPECT_EQ(recorder.materialFloats, 2);
    // A new colour goes out again, and with the global alpha in its alpha.
    gl.setGlobalAlpha(0.5f);
    gl.setMaterial(material, {0.1f, 0.1f, 0.1f}, {0.5f, 0.2f, 0.1f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0, 0}, 1.0f, 20.0f,
                   true);
    GLfloat diffuse[4] = {};
    gl.glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_EQ(diffuse[0], 1.0f);
    EXPECT_EQ(diffuse[3], 0.5f);
}

TEST_F(GglFixedFunctionTest, RenderModeNamesAndAModeWithoutMeaning)
{
    EXPECT_EQ(gl.renderModeByName(L"solid"), 3);
    EXPECT_EQ(gl.renderModeByName(L"HiddenLine"), 9);
    EXPECT_EQ(gl.renderModeByName(L"SOLID"), -1);
    EXPECT_STREQ(gl.renderModeName(-1), L"<Invalid>");
    EXPECT_STREQ(gl.renderModeName(10), L"Silhouette");

    gl.setRenderMode(6);
    std::vector<uint32_t> before;
    for (const GPassStyle& passStyle : gl.passStyles)
        before.push_back(passStyle.flags);
    const bool depthTest = gl.depthTest;
    const bool lighting = gl.lighting;
    gl.setRenderMode(7);
    EXPECT_EQ(gl.renderMode, 7);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(gl.passStyles[i].flags, before[i]);
    EXPECT_EQ(gl.depthTest, depthTest);
    EXPECT_EQ(gl.lighting, lighting);
}

TEST_F(GglFixedFunctionTest, RenderModesSetThePassesAndTheTextureEnvironment)
{
    constexpr uint32_t drawn = GRenderModeSettings::kStyleDrawn;
    constexpr uint32_t keep = GRenderModeSettings::kStyleKeepColors;
    auto flags = [&](GDrawPass pass) { return gl.style(pass).flags; };

    gl.lineLighting = false;
    gl.setRenderMode(2);
    EXPECT_EQ(flags(GDrawPass::faces) & drawn, 0u);
    EXPECT_EQ(flags(GDrawPass::edges) & (drawn | keep), drawn | keep);
    EXPECT_EQ(flags(GDrawPass::silhouette) & (drawn | keep), keep);
    EXPECT_FALSE(gl.depthTest);
    EXPECT_TRUE(gl.unlit);

    gl.setRenderMode(3);
    EXPECT_EQ(flags(GDrawPass::faces) & (drawn | keep), drawn | keep);
    EXPECT_EQ(flags(GDrawPass::edges) & (drawn | keep), drawn);
    EXPECT_TRUE(gl.depthTest);
    GLint environment = 0;
    gl.glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    EXPECT_EQ(environment, GL_DECAL);

    gl.setRenderMode(9);
    EXPECT_EQ(flags(GDrawPass::faces) & (drawn | keep), drawn);

    gl.setRenderMode(6);
    EXPECT_EQ(flags(GDrawPass::faces) & 0x7u, 0x7u);
    EXPECT_EQ(flags(GDrawPass::edges) & drawn, 0u);
    gl.glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    EXPECT_EQ(environment, GL_MODULATE);
    EXPECT_FALSE(gl.unlit);

    gl.setRenderMode(8);
    EXPECT_EQ(gl.globalAlphaFactor, 0.5f);
    EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(gl, GL_BLEND_SRC), GL_SRC_ALPHA);
}

// The back ends take a render mode's pass styles from one table: any run of modes leaves both with the same.
TEST_F(GglFixedFunctionTest, BothBackEndsTakeTheSamePassStylesForEveryMode)
{
    Dx9StateOnDevice direct3D;
    ASSERT_TRUE(direct3D.initialized);
    for (const bool lineLighting : {true, false}) {
        gl.lineLighting = direct3D.state->lineLighting = lineLighting;
        for (const int32_t mode : {6, 0, 1, 2, 3, 9, 4, 5, 10, 8, 6, 2, 10, 3, 7}) {
            gl.setRenderMode(mode);
            direct3D.state->setRenderMode(mode);
            for (int32_t pass = 0; pass < GRenderModeSettings::kPassCount; ++pass)
                EXPECT_EQ(gl.passStyles[pass].flags, direct3D.state->passStyles[pass].flags)
                    << "mode " << mode << ", pass " << pass << (lineLighting ? ", lit lines" : ", unlit lines");
        }
    }
}

TEST_F(GglFixedFunctionTest, APassColourBecomesCurrentUnlessThePassKeepsColours)
{
    gl.setRenderMode(6);
    gl.color(GDrawPass::faces) = {0.25f, 0.5f, 0.75f, 1.0f};
    gl.style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleKeepColors;
    EXPECT_TRUE(gl.beginFacesPass());
    GLfloat current[4] = {};
    gl.glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[1], 0.5f);
    EXPECT_FALSE(gl.beginEdgesPass());
    // Lighting follows the pass only while the state allows it.
    EXPECT_FALSE(gl.glIsEnabled(GL_LIGHTING));
    gl.setLightingAllowed(true);
    gl.beginFacesPass();
    EXPECT_TRUE(gl.glIsEnabled(GL_LIGHTING));
}

TEST_F(GglFixedFunctionTest, DepthBiasZeroSwitchesTheFillOffsetOff)
{
    gl.setDepthBias(3);
    EXPECT_TRUE(gl.glIsEnabled(GL_POLYGON_OFFSET_FILL));
    GLfloat units = 0.0f;
    gl.glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    EXPECT_EQ(units, -3.0f);
    gl.setDepthBias(0);
    EXPECT_FALSE(gl.glIsEnabled(GL_POLYGON_OFFSET_FILL));
}

TEST_F(GglFixedFunctionTest, LimitLightsSwitchesOffOnlyTheLightsAbove)
{
    GLightHandle light;
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(gl.enableLight(i, light));
    gl.disableLightsAbove(1);
    EXPECT_TRUE(gl.glIsEnabled(GL_LIGHT1));
    EXPECT_FALSE(gl.glIsEnabled(GL_LIGHT2));
    EXPECT_FALSE(gl.glIsEnabled(GL_LIGHT3));
    EXPECT_EQ(gl.highestLight, 1);
}

TEST_F(GglFixedFunctionTest, TheWorldMatrixFollowsTheView)
{
    Matrix view;
    view.setTranslation({0.0f, 0.0f, -5.0f});
    gl.setViewMatrix(view);
    Matrix world;
    world.setTranslation({1.0f, 2.0f, 0.0f});
    gl.setWorldMatrix(world);
    GLfloat modelview[16] = {};
    gl.glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    EXPECT_FLOAT_EQ(modelview[12], 1.0f);
    EXPECT_FLOAT_EQ(modelview[13], 2.0f);
    EXPECT_FLOAT_EQ(modelview[14], -5.0f);
    gl.loadIdentityWorld();
    gl.glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    EXPECT_FLOAT_EQ(modelview[12], 0.0f);
    EXPECT_FLOAT_EQ(modelview[14], -5.0f);
}

TEST_F(GglFixedFunctionTest, AStereoEyeMovesAlongTheCamerasSide)
{
    GCamera camera = gltest::frontCamera();
    camera.eyeDistance = 0.2;
    GLfloat m[16] = {};
    // Where the model-view puts a point.
    auto eyeSpace = [&m](float x, float y, float z) {
        return Point3<float>{m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                             m[2] * x + m[6] * y + m[10] * z + m[14]};
    };
    // Mode 0: the left eye moves to x = -0.1 and still looks at the target.
    gl.stereoProjectionMode = 0;
    gl.setCamera(camera, 1);
    gl.glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const Point3<float> eye = eyeSpace(-0.1f, 0.0f, 3.0f);
    EXPECT_NEAR(eye.length(), 0.0f, 1e-5f);
    EXPECT_NEAR(eyeSpace(0.0f, 0.0f, 0.0f).x, 0.0f, 1e-5f);
    // Mode 3: eye and target move together.
    gl.stereoProjectionMode = 3;
    gl.setCamera(camera, 1);
    gl.glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[12], 0.1f, 1e-5f);
    EXPECT_NEAR(m[14], -3.0f, 1e-5f);
    // The held view matrix is the one GL has.
    EXPECT_NEAR(gl.viewMatrix(3, 0), 0.1f, 1e-5f);
}

TEST_F(GglFixedFunctionTest, QueriesWithoutTheExtensionsAnswerFalseAndCountNothingHidden)
{
    const bool available = gl.occlusionAvailable;
    gl.occlusionAvailable = false;
    EXPECT_FALSE(gl.beginQuery(true));
    EXPECT_TRUE(gl.depthWrite);
    int32_t samples = 0;
    EXPECT_TRUE(gl.endQuery(samples, true));
    EXPECT_EQ(samples, INT32_MAX);
    EXPECT_EQ(gl.queriesHidden, 0);
    gl.occlusionAvailable = available;
}

TEST_F(GglFixedFunctionTest, SampleQueriesCountWhatTheyDrewAndRestoreTheWrites)
{
    if (!gl.hasSampleQuery || gl.hasOcclusionQuery)
        GTEST_SKIP() << "no sample-counting queries, or the NV kind answers first";
    ASSERT_TRUE(gl.beginQuery(true));
    EXPECT_FALSE(gl.depthWrite);
    int32_t samples = -1;
    EXPECT_FALSE(gl.endQuery(samples, true));
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(gl.queriesHidden, 1);
    EXPECT_TRUE(gl.depthWrite);
    EXPECT_EQ(gl.colorWriteMask, 15u);
}

}  // namespace

namespace {

// The generators' state of unit 0 as GL holds it: enabled S, T, R, Q and the S mode.
struct TexGenState {
    bool s, t, r, q;
    GLint sMode;
};

TexGenState texGenState(GglRenderState& gl)
{
    TexGenState state{};
    state.s = gl.glIsEnabled(GL_TEXTURE_GEN_S) != 0;
    state.t = gl.glIsEnabled(GL_TEXTURE_GEN_T) != 0;
    state.r = gl.glIsEnabled(GL_TEXTURE_GEN_R) != 0;
    state.q = gl.glIsEnabled(GL_TEXTURE_GEN_Q) != 0;
    gl.glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &state.sMode);
    return state;
}

TEST_F(GglFixedFunctionTest, GeneratorModeWordsSwitchGlsCoordinateGenerators)
{
    const float planes[8] = {0.5f, 0, 0, 0.25f, 0, 2, 0, 0};
    struct Case {
        const wchar_t* mode;
        int32_t count;
        int32_t answer;
        TexGenState expected;
        uint32_t units;
    };
    const Case cases[] = {
        {L"GLSPHERE", 0, 3, {true, true, false, false, GL_SPHERE_MAP}, 1u},
        {L"CAMERASPACEPOSITION4", 0, 3, {true, true, true, true, GL_EYE_LINEAR}, 1u},
        {L"OBJECTPLANE", 8, 5, {true, true, true, true, GL_OBJECT_LINEAR}, 1u},
        {L"OFF", 0, 1, {false, false, false, false, GL_OBJECT_LINEAR}, 0u},
        {L"NO-SUCH-MODE", 0, 0, {false, false, false, false, GL_OBJECT_LINEAR}, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gl.generateTexCoords(0, c.mode, planes, c.count, false), c.answer) << c.mode;
        const TexGenState got = texGenState(gl);
        EXPECT_EQ((std::vector<bool>{got.s, got.t, got.r, got.q}),
                  (std::vector<bool>{c.expected.s, c.expected.t, c.expected.r, c.expected.q}))
            << c.mode;
        if (c.expected.s) {
            EXPECT_EQ(got.sMode, c.expected.sMode) << c.mode;
        }
        EXPECT_EQ(gl.texGenMask(), c.units) << c.mode;
    }
    // OBJECTPLANE left S's plane as given.
    gl.generateTexCoords(0, L"OBJECTPLANE", planes, 8, false);
    float plane[4] = {};
    gl.glGetTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
    EXPECT_EQ((std::vector<float>(plane, plane + 4)), (std::vector<float>(planes, planes + 4)));
    EXPECT_TRUE(gl.stopTexCoordGeneration(0));
    EXPECT_FALSE(texGenState(gl).s);
    EXPECT_EQ(gl.texGenMask(), 0u);
}

TEST_F(GglFixedFunctionTest, WhatNodesAskOfTheBackEnd)
{
    EXPECT_TRUE(gl.runsShaderLanguage(L"GLSL"));
    EXPECT_TRUE(gl.runsShaderLanguage(L"CG"));
    EXPECT_FALSE(gl.runsShaderLanguage(L"HLSL"));
    EXPECT_FALSE(gl.runsShaderLanguage(L"glsl"));
    EXPECT_EQ(gl.devicePixelFormat(kPixelV8U8), GglRenderState::kPixelGlBump);
    EXPECT_EQ(gl.devicePixelFormat(kPixelV16U16), GglRenderState::kPixelGlBump);
    EXPECT_EQ(gl.devicePixelFormat(kPixelRGB), kPixelRGB);
    EXPECT_TRUE(gl.vertexColorsChangeMaterial());
    EXPECT_FALSE(gl.linesNeedVertexColors());
    EXPECT_FALSE(gl.renderTargetsTopDown());
}

}  // namespace
