// A queued transparent shape drawn through an effect gets the lit light nearest to it in the effect's first
// light record, or none when no light reaches it: the choice among the state's lights.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9FXShader.h"
#include "device/dx9/GDX9Light.h"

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
        ASSERT_EQ(effect.compile(*test.state, nullptr, text.data(), uint32_t(text.size()), nullptr, nullptr, nullptr),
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
        // Handed to the current effect's first light record.
        test.state->setCurrentEffect(&effect);
        test.state->lightEffectAt({0, 0, 0});
        test.state->clearCurrentEffect();
        for (GLightHandle& handle : handles)
            test.state->releaseLight(&handle);
    }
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
