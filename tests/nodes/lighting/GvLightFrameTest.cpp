#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "nodes/lighting/GvPointLight.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderState.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 32;

// A browser with its own off-screen device, made as a session makes it, clearing to blue.
class GvLightFrame : public testsupport::WorldPlayer {
protected:
    void SetUp() override { ASSERT_TRUE(createDevice(kWidth, kHeight)); }

    // One frame; the centre pixel as 0xAARRGGBB.
    uint32_t frameCentre()
    {
        player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_TRUE(frames());
        return centre();
    }
};

// Each channel within a few steps of the expected one.
::testing::AssertionResult near(uint32_t pixel, uint32_t expected)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int got = static_cast<int>((pixel >> shift) & 0xFFu);
        const int want = static_cast<int>((expected >> shift) & 0xFFu);
        if (got - want > 4 || want - got > 4)
            return ::testing::AssertionFailure() << std::hex << "pixel " << pixel << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(GvLightFrame, APointLightWithoutAttenuationReadsOneZeroZeroAfterAFrame)
{
    auto* world = new GvScene;
    auto* light = new GvPointLight;
    GvNodeHandle held(light);
    light->attenuation.setValue(Point3<float>{0.0f, 0.0f, 0.0f});
    world->addChild(light);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    ASSERT_TRUE(frames());

    const Point3<float>& attenuation = light->attenuation.getValue();
    EXPECT_EQ(attenuation.x, 1.0f);
    EXPECT_EQ(attenuation.y, 0.0f);
    EXPECT_EQ(attenuation.z, 0.0f);
}

struct LitCase {
    const char* name;
    const char* viewpointAndLights;
    const char* material;
    uint32_t expected;
};

// A unit box at the origin, its front face towards +z; without the headlight only the world's own lights
// (and emissive colours) light it.
const LitCase kLitCases[] = {
    {"DirectionalLight shining onto the face", "Viewpoint { position 0 0 6 } DirectionalLight { direction 0 0 -1 }",
     "diffuseColor 1 0 0", 0xFFFF0000u},
    {"DirectionalLight shining away", "Viewpoint { position 0 0 6 } DirectionalLight { direction 0 0 1 }",
     "diffuseColor 1 0 0", 0xFF000000u},
    {"PointLight behind the eye", "Viewpoint { position 0 0 6 } PointLight { location 0 0 60 }", "diffuseColor 1 0 0",
     0xFFFF0000u},
    {"no light at all", "Viewpoint { position 0 0 6 }", "diffuseColor 1 0 0", 0xFF000000u},
    {"no light, emissive", "Viewpoint { position 0 0 6 }", "diffuseColor 1 0 0 emissiveColor 0 1 0", 0xFF00FF00u},
    // The light keeps its world direction when the view turns: seen from +x, its -x light lights the
    // +x face fully, and a light along -z only grazes it.
    {"view from +x, light along -x",
     "Viewpoint { position 6 0 0 orientation 0 1 0 1.5708 } DirectionalLight { direction -1 0 0 }",
     "diffuseColor 1 0 0", 0xFFFF0000u},
    {"view from +x, light along -z",
     "Viewpoint { position 6 0 0 orientation 0 1 0 1.5708 } DirectionalLight { direction 0 0 -1 }",
     "diffuseColor 1 0 0", 0xFF000000u},
    // A global light is placed by the transforms above it.
    {"global light turned away by its Transform",
     "Viewpoint { position 0 0 6 } Transform { rotation 0 1 0 3.14159 children DirectionalLight { global TRUE } }",
     "diffuseColor 1 0 0", 0xFF000000u},
    // A group's own light goes out with its group; the root light stays on for what follows.
    {"root light after a group with its own light",
     "Viewpoint { position 0 0 6 } DirectionalLight { direction 0 0 -1 } "
     "Group { children [ DirectionalLight { direction 0 0 1 } ] }",
     "diffuseColor 1 0 0", 0xFFFF0000u},
    {"a group's own PointLight goes out with its group",
     "Viewpoint { position 0 0 6 } Group { children [ PointLight { global FALSE location 0 0 30 } ] }",
     "diffuseColor 1 0 0", 0xFF000000u},
    {"root light switched off", "Viewpoint { position 0 0 6 } DirectionalLight { on FALSE }", "diffuseColor 1 0 0",
     0xFF000000u},
};

TEST_F(GvLightFrame, WithoutTheHeadlightAWorldIsLitByItsOwnLightsOnly)
{
    for (const LitCase& c : kLitCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(std::string("NavigationInfo { headlight FALSE }\n") + c.viewpointAndLights +
                         "\nShape { appearance Appearance { material Material { " + c.material +
                         " } } geometry Box { } }\n"));
        EXPECT_TRUE(near(frameCentre(), c.expected));
    }
}

// Point and spot lights are global: they light the whole world wherever they stand, even a Shape met
// before them outside their group.
TEST_F(GvLightFrame, PointAndSpotLightsLightWhatComesBeforeThem)
{
    for (const char* light : {"PointLight { location 0 0 30 }", "SpotLight { location 0 0 60 cutOffAngle 0.5 }"}) {
        SCOPED_TRACE(light);
        ASSERT_TRUE(load(std::string("NavigationInfo { headlight FALSE } Viewpoint { position 0 0 6 }\n"
                                     "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } "
                                     "geometry Box { } }\n"
                                     "Transform { translation 0 0 30 children ") +
                         light + " }\n"));
        EXPECT_TRUE(near(frameCentre(), 0xFFFF0000u));
    }
}

TEST_F(GvLightFrame, TheHeadlightLightsAWorldWithoutLights)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 6 }\n"
                     "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { } }\n"));
    EXPECT_TRUE(near(frameCentre(), 0xFFFF0000u));
}

// A group's own light neither takes the headlight's place nor switches it off when its group ends.
TEST_F(GvLightFrame, TheHeadlightOutlastsAGroupWithItsOwnLight)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 6 }\n"
                     "Group { children [ DirectionalLight { direction 0 0 1 } ] }\n"
                     "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { } }\n"));
    EXPECT_TRUE(near(frameCentre(), 0xFFFF0000u));
}

}  // namespace
