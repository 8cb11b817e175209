// The Direct3D 9 render state's device states over the recording device: the caches in front of the
// device, render modes, attributes by id, transforms and viewports, lights, fog and texture matrices.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9Light.h"
#include "traversal/GCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

std::string renderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    char text[48];
    std::snprintf(text, sizeof(text), "state=%u, value=0x%x", state, value);
    return text;
}

size_t countOf(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

class Dx9States : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.initialized);
        s.clearLog();
    }
    GDX9RenderState& state() { return *s.state; }

    Dx9StateOnDevice s{D3D9Description{}, 200, 100};
};

TEST_F(Dx9States, CachesSendOnlyChangedValues)
{
    // After initialising, the cache holds D3DCULL_NONE.
    state().setCulling(false, true);
    EXPECT_TRUE(s.calls("SetRenderState").empty());
    state().setCulling(true, false);
    state().setCulling(true, false);
    EXPECT_EQ(s.calls("SetRenderState"), std::vector<std::string>{renderState(D3DRS_CULLMODE, 2)});

    state().setTextureStageState(1, D3DTSS_COLOROP, 7);
    state().setTextureStageState(1, D3DTSS_COLOROP, 7);
    EXPECT_EQ(s.calls("SetTextureStageState").size(), 1u);
    state().restoreState();
    s.clearLog();
    state().setTextureStageState(1, D3DTSS_COLOROP, 7);
    state().setTextureStageState(1, D3DTSS_COLOROP, 7);
    EXPECT_EQ(s.calls("SetTextureStageState").size(), 1u);
}

TEST_F(Dx9States, AlphaReferenceIsRoundedAndClamped)
{
    struct Case {
        float reference;
        uint32_t sent;
    };
    for (const Case& c : {Case{0.5f, 128}, Case{1.2f, 255}, Case{0.0f, 0}}) {
        s.clearLog();
        state().setAlphaFunc(GRenderState::kCompareLess, c.reference);
        EXPECT_EQ(countOf(s.calls("SetRenderState"), renderState(D3DRS_ALPHAREF, c.sent)), 1u) << c.reference;
    }
}

TEST_F(Dx9States, AttributesOutsideTheirRangesChangeNothing)
{
    struct Case {
        int32_t id;
        int32_t value;
        int32_t answer;
    };
    // Blend factors run 1..15, depth functions 1..8; ids the table does not list answer -1.
    for (const Case& c : {Case{7, 0, 0}, Case{7, 16, 0}, Case{2, 9, 0}, Case{12, 1, -1}, Case{500, 1, -1},
                          Case{-3, 1, -1}}) {
        s.clearLog();
        EXPECT_EQ(state().setAttribute(c.id, c.value), c.answer) << c.id;
        EXPECT_TRUE(s.scope.log().calls().empty()) << c.id << " " << c.value;
    }
    int32_t value = 0;
    EXPECT_FALSE(state().getAttribute(12, value));
    EXPECT_EQ(state().setAttribute(7, 5), 0);
    EXPECT_TRUE(state().getAttribute(7, value));
    EXPECT_EQ(value, 5);
}

// The names are the render state's one table, as on OpenGL.
TEST_F(Dx9States, RenderModeNamesComeFromTheSharedTable)
{
    EXPECT_STREQ(state().renderModeName(6), L"Gouraud");
    EXPECT_STREQ(state().renderModeName(2), L"Wireframe");
    EXPECT_STREQ(state().renderModeName(-1), L"<Invalid>");
    EXPECT_EQ(state().renderModeName(7), nullptr);
    EXPECT_EQ(state().renderModeByName(L"Gouraud"), 6);
    EXPECT_EQ(state().renderModeByName(L"gouraud"), 6);
    EXPECT_EQ(state().renderModeByName(L"<Invalid>"), -1);
    EXPECT_EQ(state().renderModeByName(L"HiddenLine"), 9);
}

TEST_F(Dx9States, AViewportOutsideTheWindowScissorsAndScalesTheProjection)
{
    state().setViewport(-50, 0, 100, 100);
    EXPECT_TRUE(state().scissorTest);
    EXPECT_TRUE(state().projectsViewport());
    EXPECT_FLOAT_EQ(state().viewportProjection().m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(state().viewportProjection().m[3][0], -1.0f);
    EXPECT_EQ(s.calls("SetViewport").back(), "X=0, Y=0, Width=200, Height=100, MinZ=0, MaxZ=1");
    EXPECT_EQ(s.calls("SetScissorRect").back(), "rect=(0 0 50 100)");

    state().setViewport(10, 20, 50, 30);
    EXPECT_FALSE(state().scissorTest);
    EXPECT_FALSE(state().projectsViewport());
    EXPECT_EQ(s.calls("SetViewport").back(), "X=10, Y=50, Width=50, Height=30, MinZ=0, MaxZ=1");
    int32_t x = 0, y = 0, w = 0, h = 0;
    state().getViewport(x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{10, 20, 50, 30}));
}

// Direct3D 9 centres pixels half a pixel from OpenGL: the projection the device gets moves the picture back
// by half a pixel of the device viewport, sent again when the viewport's size changes; the state's own
// projection stays as given.
TEST_F(Dx9States, TheProjectionSentMovesHalfAPixelOfTheViewport)
{
    state().setViewport(0, 0, 200, 100);
    state().setProjectionMatrix(Matrix());
    EXPECT_EQ(s.calls("SetTransform").back(), "state=3, matrix=1 0 0 0 0 1 0 0 0 0 1 0 -0.005 0.01 0 1");
    EXPECT_EQ(state().getMatrix(GRenderState::kMatrixProjection)->m[3][0], 0.0f);

    s.clearLog();
    state().setViewport(0, 0, 50, 40);
    EXPECT_EQ(s.calls("SetTransform"),
              std::vector<std::string>{"state=3, matrix=1 0 0 0 0 1 0 0 0 0 1 0 -0.02 0.025 0 1"});
    s.clearLog();
    state().setViewport(10, 10, 50, 40);
    EXPECT_TRUE(s.calls("SetTransform").empty());
}

TEST_F(Dx9States, DerivedMatricesAreInverses)
{
    Matrix world;
    world.setTranslation({1.0f, 2.0f, 3.0f});
    Matrix view;
    view.setAxisAngle({0.0f, 1.0f, 0.0f}, 0.5);
    state().setWorldMatrix(world);
    state().setViewMatrix(view);
    Matrix product;
    product.setProduct(world, view);
    Matrix check;
    check.setProduct(product, *state().getMatrix(9));
    Matrix viewCheck;
    viewCheck.setProduct(view, *state().getMatrix(13));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(check.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
            EXPECT_NEAR(viewCheck.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
        }
    }
    EXPECT_EQ(s.calls("SetTransform").size(), 2u);
}

// Where a world point lands across the window, -1 at the left edge and 1 at the right.
float screenX(GDX9RenderState& state, const Point3<float>& p)
{
    const Matrix& m = *state.getMatrix(GRenderState::kMatrixViewProjection);
    const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return x / w;
}

TEST_F(Dx9States, AWindowOffsetMovesTheProjectionAsOnOpenGl)
{
    GCamera camera;
    camera.eye = {0.0f, 0.0f, 10.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.nearDistance = 1.0;
    camera.farDistance = 100.0;
    camera.updateMatrices();
    const auto half = static_cast<float>(camera.effectiveWidth / 2.0);
    for (float offset : {0.0f, 0.5f}) {
        camera.windowOffsetX = offset;
        ASSERT_TRUE(state().setCamera(camera, 0));
        // As glFrustum: the window's centre moves to the offset in the target plane.
        EXPECT_NEAR(screenX(state(), {offset, 0.0f, 0.0f}), 0.0f, 1e-5f) << offset;
        EXPECT_NEAR(screenX(state(), {offset + half, 0.0f, 0.0f}), 1.0f, 1e-5f) << offset;
        EXPECT_NEAR(screenX(state(), {0.0f, 0.0f, 0.0f}), -offset / half, 1e-5f) << offset;
    }
    EXPECT_EQ(s.calls("SetTransform").size(), 4u);
}

TEST_F(Dx9States, LightsTakeTheirKindRangeAndAmbient)
{
    GLightHandle spot;
    const Point3<float> white{1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(state().setPointLight(spot, 0, 0.6f, 1.0f, white, {0, 0, 5}, {0, 0, -1}, 0, {1, 0, 0}, 0.5f, 4.0f));
    GLightHandle second;
    ASSERT_TRUE(state().setDirectionalLight(second, 1, 0.6f, 1.0f, white, {0, 0, -1}));
    const auto* light = static_cast<GDX9Light*>(spot.object);
    EXPECT_EQ(light->d3dLight.Type, D3DLIGHT_POINT);
    EXPECT_EQ(light->d3dLight.Range, 1.8446743e19f);
    // Each light's ambient part goes with the light alone: the scene's ambient light stays as it was, or
    // the device would count the part twice. Effects take the sum.
    EXPECT_EQ(light->d3dLight.Ambient.r, 0.6f);
    EXPECT_EQ(countOf(s.calls("SetRenderState"), renderState(D3DRS_AMBIENT, 0x00FFFFFF)), 0u);
    EXPECT_EQ(state().effectAmbient().x, 1.0f);

    GLightHandle beyond;
    EXPECT_FALSE(state().setDirectionalLight(beyond, state().maxLights, 0.0f, 1.0f, white, {0, 0, -1}));
    EXPECT_EQ(beyond.object, nullptr);

    // Switched off, the second light's ambient part leaves the sum.
    state().disableLightsAbove(0);
    EXPECT_FLOAT_EQ(state().effectAmbient().x, 0.6f);
    EXPECT_FALSE(refIsValid(second.object));
    state().releaseLight(&spot);
    state().releaseLight(&second);
    state().purgeLights();
}

// A world's lights and materials go when it unloads: every light off on the device and no longer valid, a
// material no longer applied as it stood; the purge then deletes those no node holds.
TEST_F(Dx9States, ReleasingTheSceneSwitchesLightsOffAndResetsMaterials)
{
    const Point3<float> white{1.0f, 1.0f, 1.0f};
    GLightHandle light;
    ASSERT_TRUE(state().setDirectionalLight(light, 2, 0.0f, 1.0f, white, {0, 0, -1}));
    GMaterialHandle material;
    ASSERT_TRUE(state().setMaterial(material, white, white, white, white, 1.0f, 0.2f, false));
    ASSERT_TRUE(state().isLightOn(2));
    ASSERT_TRUE(state().applyMaterialObject(material));
    s.clearLog();

    state().releaseSceneResources();
    EXPECT_FALSE(state().isLightOn(2));
    EXPECT_FALSE(refIsValid(light.object));
    EXPECT_EQ(countOf(s.calls("LightEnable"), "index=2, enable=0"), 1u);
    EXPECT_EQ(state().highestLight, -1);
    EXPECT_FALSE(state().applyMaterialObject(material));

    state().releaseLight(&light);
    refRelease(material.object);
    state().purgeResources();
}

// Modes 0 and 1 draw over the whole back buffer, mode 2 into its lower left quarter (the device's rows run
// down); another mode changes nothing. Copying to the front only sends depth test and lighting again.
TEST_F(Dx9States, DrawBufferModesSetTheViewport)
{
    const struct {
        int32_t mode;
        int32_t answer;
        const char* viewport;
    } cases[] = {
        {2, 2, "X=0, Y=50, Width=100, Height=50, MinZ=0, MaxZ=1"},
        {0, 0, "X=0, Y=0, Width=200, Height=100, MinZ=0, MaxZ=1"},
        {2, 2, "X=0, Y=50, Width=100, Height=50, MinZ=0, MaxZ=1"},
        {1, 1, "X=0, Y=0, Width=200, Height=100, MinZ=0, MaxZ=1"},
        {7, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        s.clearLog();
        const int32_t before = state().drawBufferMode;
        EXPECT_EQ(state().setDrawBufferMode(c.mode), c.answer);
        if (c.viewport == nullptr) {
            EXPECT_EQ(state().drawBufferMode, before);
            EXPECT_TRUE(s.calls("SetViewport").empty());
            continue;
        }
        EXPECT_EQ(state().drawBufferMode, c.mode);
        ASSERT_FALSE(s.calls("SetViewport").empty());
        EXPECT_EQ(s.calls("SetViewport").back(), c.viewport);
    }

    state().setDepthTest(true);
    state().setLighting(true);
    s.clearLog();
    EXPECT_EQ(state().copyToFront(), 0);
    const std::vector<std::string> sent = s.calls("SetRenderState");
    EXPECT_EQ(countOf(sent, renderState(D3DRS_ZENABLE, 1)), 1u);
    EXPECT_EQ(countOf(sent, renderState(D3DRS_LIGHTING, 1)), 1u);
    EXPECT_TRUE(s.calls("Present").empty());
}

TEST_F(Dx9States, DeviceWorkIsAnOpenScene)
{
    EXPECT_FALSE(state().hasDeviceWork());
    ASSERT_EQ(state().beginScene(), 0);
    EXPECT_TRUE(state().hasDeviceWork());
    state().endScene();
    EXPECT_FALSE(state().hasDeviceWork());
}

TEST_F(Dx9States, TextureMatricesAndFog)
{
    Matrix m;
    m.setTranslation({0.25f, 0.5f, 0.0f});
    state().loadTextureMatrix(m);
    const std::vector<std::string> sent = s.calls("SetTransform");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "state=16, matrix=1 0 0 0 0 1 0 0 0.25 0.5 1 0 0 0 0 1");
    EXPECT_EQ(state().getMatrix(GRenderState::kMatrixTexture)->m[3][0], 0.25f);
    EXPECT_EQ(state().getMatrix(GRenderState::kMatrixTexture)->m[2][0], 0.0f);

    // Units 8 and up keep their matrix without a device transform.
    s.clearLog();
    state().setTextureUnit(12);
    state().loadTextureMatrix(m);
    EXPECT_EQ(state().textureMatrices[12].m[3][1], 0.5f);
    EXPECT_TRUE(s.scope.log().calls().empty());
    state().setTextureUnit(0);

    // Vertex fog keeps the kind the name gives, as OpenGL's does.
    state().setFog(L"EXPONENTIAL", false, {1.0f, 0.0f, 0.0f}, 1.0f, 10.0f, 0.5f, false);
    EXPECT_EQ(state().fogTypeIndex(), 1);
    EXPECT_EQ(countOf(s.calls("SetRenderState"), renderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP)), 1u);
    EXPECT_EQ(countOf(s.calls("SetRenderState"), renderState(D3DRS_FOGCOLOR, 0xFFFF0000)), 1u);
}

}  // namespace

namespace {

TEST_F(Dx9States, ClearWithNothingChosenCallsNothing)
{
    EXPECT_EQ(state().clear(false, false, false, true), 1);
    EXPECT_TRUE(s.scope.log().calls().empty());
    state().setClearColor({1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(state().clear(true, true, false, false), 1);
    ASSERT_EQ(s.calls("Clear").size(), 1u);
    EXPECT_NE(s.calls("Clear")[0].find("flags=0x3"), std::string::npos) << s.calls("Clear")[0];
    GDX9RenderState detached;
    EXPECT_EQ(detached.beginScene(), -1);
    EXPECT_EQ(detached.lastResult, E_POINTER);
    EXPECT_EQ(detached.present(), 0);
}

TEST(Dx9Present, ALostDeviceAtPresentIsMarkedForRecovery)
{
    D3D9Description description;
    description.answers = {{"Present", "", D3DERR_DEVICELOST, 1}};
    Dx9StateOnDevice s(description, 64, 64);
    ASSERT_TRUE(s.initialized);
    EXPECT_FALSE(s.device.isLost());
    EXPECT_EQ(s.state->present(), 1);
    EXPECT_TRUE(s.device.isLost());
}

}  // namespace
