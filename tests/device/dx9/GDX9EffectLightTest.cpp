// A queued transparent shape drawn through an effect gets the lit light nearest to it in the effect's first
// light record, or none when no light reaches it: the choice among the state's lights. An effect made current
// gets the state's lights in its light records.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9FXShader.h"
#include "device/dx9/GDX9Light.h"
#include "traversal/GSetStateParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr const char* kLitEffect = R"(
struct Light { bool on; float4 position; float4 diffuseColor; };
Light light : LIGHT;
float4 vertexMain(float4 position : POSITION) : POSITION { return position; }
float4 pixelMain() : COLOR { return light.on ? light.diffuseColor : float4(0, 0, 0, 1); }
technique Main { pass p0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); } }
)";

struct LightSpec {
    bool directional;
    Point3<float> place;  // position, or direction of a directional light
    int32_t range;
};

TEST(GDX9EffectLight, TheNearestReachingLightGoesToTheEffect)
{
    struct Case {
        const char* name;
        std::vector<LightSpec> lights;
        int32_t expected;  // index into lights, -1 for none
    };
    const Case cases[] = {
        {"nearer of two in range", {{false, {1, 0, 0}, 10}, {false, {5, 0, 0}, 10}}, 0},
        {"nearer second", {{false, {5, 0, 0}, 10}, {false, {0, 1, 0}, 10}}, 1},
        {"range short of the distance", {{false, {3, 0, 0}, 2}}, -1},
        {"a near light out of range passed over", {{false, {0, 2, 0}, 1}, {false, {6, 0, 0}, 10}}, 1},
        {"a directional light ends the search", {{true, {0, -1, 0}, 0}, {false, {1, 0, 0}, 10}}, 0},
        {"a point light found before the directional one", {{false, {1, 0, 0}, 10}, {true, {0, -1, 0}, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dx9StateOnDevice test;
        ASSERT_TRUE(test.initialized);
        GDX9FXShader effect;
        const std::string text = kLitEffect;
        ASSERT_EQ(effect.compile(*test.state, nullptr, text.data(), uint32_t(text.size()), nullptr, nullptr),
                  D3D_OK);
        ASSERT_EQ(effect.lights().size(), 1u);
        std::vector<GLightHandle> handles(c.lights.size());
        for (size_t i = 0; i < c.lights.size(); ++i) {
            const LightSpec& l = c.lights[i];
            const Point3<float> colour{float(i + 1) / 10.0f, 0, 0};
            if (l.directional)
                test.state->setDirectionalLight(handles[i], int32_t(i), 0.0f, 1.0f, colour, l.place);
            else
                test.state->setPointLight(handles[i], int32_t(i), 0.0f, 1.0f, colour, l.place, {0, 0, -1}, l.range,
                                          {1, 0, 0}, 0.0f, 3.2f);
        }
        const GDX9Light* expected =
            c.expected >= 0 ? dynamic_cast<const GDX9Light*>(handles[size_t(c.expected)].object) : nullptr;
        EXPECT_EQ(test.state->nearestLight({0, 0, 0}), expected);
        // Handed to the current effect's first light record: on, with its colour and place, or off.
        // As a queued shape draws: the place is given first, the appearance then makes the effect current
        // (as it is afterwards when already current).
        const GDX9FXShader::LightRecord& record = effect.lights()[0];
        ID3DXEffect* fx = effect.d3dxEffect();
        const auto expectRecord = [&](const GDX9Light* light) {
            int32_t on = -1;
            ASSERT_EQ(fx->GetInt(record[GDX9FXShader::kOn], &on), D3D_OK);
            EXPECT_EQ(on, light != nullptr ? 1 : 0);
            if (light == nullptr)
                return;
            float diffuse[4] = {};
            float position[4] = {};
            ASSERT_EQ(fx->GetFloatArray(record[GDX9FXShader::kDiffuse], diffuse, 4), D3D_OK);
            ASSERT_EQ(fx->GetFloatArray(record[GDX9FXShader::kPosition], position, 4), D3D_OK);
            EXPECT_FLOAT_EQ(diffuse[0], light->d3dLight.Diffuse.r);
            EXPECT_FLOAT_EQ(diffuse[3], 1.0f);
            EXPECT_FLOAT_EQ(position[0], light->d3dLight.Type == D3DLIGHT_DIRECTIONAL ? 0.0f : light->d3dLight.Position.x);
        };
        NoStateParameters setter;
        test.state->lightEffectAt({0, 0, 0});
        ASSERT_GT(test.state->useEffect(&effect, nullptr, setter, nullptr), 0);
        expectRecord(expected);
        fx->SetInt(record[GDX9FXShader::kOn], 1);
        test.state->lightEffectAt({0, 0, 0});
        expectRecord(expected);
        // Once the shape is drawn, effects take the state's first light again.
        test.state->endLightEffect();
        ASSERT_GT(test.state->useEffect(&effect, nullptr, setter, nullptr), 0);
        expectRecord(dynamic_cast<const GDX9Light*>(handles[0].object));
        test.state->clearCurrentEffect();
        for (GLightHandle& handle : handles)
            test.state->releaseLight(&handle);
    }
}

// Made current, an effect with an array of light records gets each enabled light of the state in the record
// of its index; the records of disabled or missing lights are off.
TEST(GDX9EffectLight, AnEffectInUseGetsTheStatesLights)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GDX9FXShader effect;
    const std::string text = R"(
struct Light { bool on; float4 diffuseColor; float4 position; };
Light lights[3] : LIGHT;
float4 vertexMain(float4 position : POSITION) : POSITION { return position; }
float4 pixelMain() : COLOR { return lights[0].on ? lights[0].diffuseColor + lights[1].diffuseColor : lights[2].diffuseColor; }
technique Main { pass p0 { VertexShader = compile vs_2_0 vertexMain(); PixelShader = compile ps_2_0 pixelMain(); } }
)";
    ASSERT_EQ(effect.compile(*test.state, nullptr, text.data(), uint32_t(text.size()), nullptr, nullptr),
              D3D_OK);
    ASSERT_EQ(effect.lights().size(), 3u);
    GLightHandle first;
    GLightHandle second;
    test.state->setPointLight(first, 0, 0.0f, 1.0f, {1, 0, 0}, {1, 2, 3}, {0, 0, -1}, 10, {1, 0, 0}, 0.0f, 3.2f);
    test.state->setDirectionalLight(second, 1, 0.0f, 1.0f, {0, 1, 0}, {0, -1, 0});
    test.state->disableLightsAbove(0);
    ID3DXEffect* fx = effect.d3dxEffect();
    for (const GDX9FXShader::LightRecord& record : effect.lights())
        fx->SetInt(record[GDX9FXShader::kOn], 1);
    NoStateParameters setter;
    EXPECT_GT(test.state->useEffect(&effect, nullptr, setter, nullptr), 0);
    const int32_t expectedOn[] = {1, 0, 0};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        int32_t on = -1;
        ASSERT_EQ(fx->GetInt(effect.lights()[i][GDX9FXShader::kOn], &on), D3D_OK);
        EXPECT_EQ(on, expectedOn[i]);
    }
    float diffuse[4] = {};
    float position[4] = {};
    fx->GetFloatArray(effect.lights()[0][GDX9FXShader::kDiffuse], diffuse, 4);
    fx->GetFloatArray(effect.lights()[0][GDX9FXShader::kPosition], position, 4);
    EXPECT_GT(diffuse[0], 0.5f);
    EXPECT_EQ(diffuse[1], 0.0f);
    EXPECT_EQ(position[2], 3.0f);
    test.state->clearCurrentEffect();
    test.state->releaseLight(&first);
    test.state->releaseLight(&second);
}

// Without a current effect nothing is handed over (and nothing breaks).
TEST(GDX9EffectLight, NoEffectNoHandOver)
{
    Dx9StateOnDevice test;
    ASSERT_TRUE(test.initialized);
    GLightHandle handle;
    test.state->setPointLight(handle, 0, 0.0f, 1.0f, {1, 1, 1}, {1, 0, 0}, {0, 0, -1}, 10, {1, 0, 0}, 0.0f, 3.2f);
    EXPECT_NE(test.state->nearestLight({0, 0, 0}), nullptr);
    test.state->lightEffectAt({0, 0, 0});
    test.state->releaseLight(&handle);
}

}  // namespace
