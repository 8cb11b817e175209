// A world rendered by a browser on a recording Direct3D 9 device: what its lights, material and drawing
// operations reach the device as.

#include "platform/d3d9/D3D9Recording.h"
#include "support/WorldPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

class Dx9World : public testsupport::WorldPlayer {
protected:
    Dx9World() = default;
    explicit Dx9World(const D3D9Description& description) : scope(description) {}

    void SetUp() override
    {
        GDeviceDescription description;
        description.kind = GPlayer::kDeviceDirect3D9;
        const RECT rectangle{0, 0, 32, 32};
        ASSERT_EQ(player->createDevice(description, &rectangle), 0);
        ASSERT_NE(player->getRenderState(), nullptr);
        ASSERT_EQ(player->getRenderState()->kind(), 6);
        width_ = height_ = 32;
    }

    // Renders one frame of the world read from text; the calls it made, in order, as "name arguments".
    std::vector<std::string> frameCalls(const std::string& world)
    {
        EXPECT_TRUE(load(world));
        scope.log().clear();
        static_cast<void>(frames());
        std::vector<std::string> calls;
        for (const D3D9LoggedCall& call : scope.log().calls())
            calls.push_back(call.name + " " + call.arguments);
        return calls;
    }

    D3D9RecordingScope scope{D3D9Description{}};
};

// The position of the first call starting with text at or after from; the end when there is none.
size_t find(const std::vector<std::string>& calls, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i].rfind(text, 0) == 0)
            return i;
    }
    return calls.size();
}

TEST_F(Dx9World, ARedDirectionalLightReachesTheDeviceBeforeTheMaterial)
{
    const std::vector<std::string> calls =
        frameCalls("NavigationInfo { headlight FALSE } Viewpoint { position 0 0 6 }\n"
                   "DirectionalLight { color 1 0 0 }\n"
                   "Shape { appearance Appearance { material Material { } } geometry Box { } }\n");
    const size_t light = find(calls, "SetLight index=0, Type=3, Diffuse=1 0 0 1");
    ASSERT_LT(light, calls.size());
    const size_t enable = find(calls, "LightEnable index=0, enable=1", light);
    ASSERT_LT(enable, calls.size());
    EXPECT_LT(find(calls, "SetMaterial", enable), calls.size());
}

TEST_F(Dx9World, LightsPastTheCountAreRefusedAndTheOthersStay)
{
    const int32_t lights = player->getRenderState()->maxLights;
    std::string world = "NavigationInfo { headlight FALSE } Viewpoint { position 0 0 6 }\n";
    for (int32_t i = 0; i <= lights; ++i)
        world += "DirectionalLight { color 0 1 0 }\n";
    world += "Shape { appearance Appearance { material Material { } } geometry Box { } }\n";
    const std::vector<std::string> calls = frameCalls(world);
    EXPECT_LT(find(calls, "LightEnable index=" + std::to_string(lights - 1) + ", enable=1"), calls.size());
    EXPECT_EQ(find(calls, "SetLight index=" + std::to_string(lights) + ","), calls.size());
    EXPECT_LT(find(calls, "SetMaterial"), calls.size());
}

TEST_F(Dx9World, ADrawOpIdOutsideTheTableReachesNoDevice)
{
    GRenderState& state = *player->getRenderState();
    scope.log().clear();
    for (int32_t id : {9, 12, 44, 200}) {
        EXPECT_EQ(state.setAttribute(id, 1), -1) << id;
        const float value[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        EXPECT_EQ(state.setAttributeValue(id, value), -1) << id;
    }
    EXPECT_TRUE(scope.log().calls().empty());
    const std::vector<std::string> calls = frameCalls("DrawOp { op [ 12 1 ] }\n");
    EXPECT_EQ(find(calls, "SetRenderState state=12,"), calls.size());
}

}  // namespace

namespace {

// A device lost at Present is reset by the frame cycle before the next frame, which draws the world again.
class Dx9LostWorld : public Dx9World {
protected:
    Dx9LostWorld() : Dx9World(lostOnce()) {}
    static D3D9Description lostOnce()
    {
        D3D9Description description;
        // The first look finds the device lost and ready to be reset.
        description.answers = {{"TestCooperativeLevel", "", D3DERR_DEVICENOTRESET, 1}};
        return description;
    }
};

TEST_F(Dx9LostWorld, ALostDeviceIsResetAndTheNextFrameDraws)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 6 } Shape { geometry Box { } }\n"));
    scope.log().clear();
    // The frame that finds the device waiting for its reset resets it.
    static_cast<void>(player->frameRenderer().renderFrame(RECT{0, 0, 32, 32}, 0));
    EXPECT_EQ(scope.log().callsNamed("Reset").size(), 1u);
    scope.log().clear();
    EXPECT_TRUE(frames());
    EXPECT_FALSE(scope.log().callsNamed("DrawIndexedPrimitive").empty());
    EXPECT_TRUE(scope.log().callsNamed("Reset").empty());
}

}  // namespace
namespace {

// A Background's sky sphere draws unlit in its colours, from the inside, once.
TEST_F(Dx9World, ASkySphereDrawsUnlitInItsColours)
{
    const std::vector<std::string> calls =
        frameCalls("Background { skyColor [ 1 1 1, .5 .5 .5, 1 1 1 ] skyAngle [ 1.4, 1.5 ] }\n");
    const size_t fvf = find(calls, "SetFVF");
    ASSERT_LT(fvf, calls.size());
    EXPECT_EQ(calls[fvf], "SetFVF fvf=0x42");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("DrawIndexedPrimitive ", 0) == 0; }),
              1);
}

}  // namespace
