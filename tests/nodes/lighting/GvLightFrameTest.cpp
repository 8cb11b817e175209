#include <gtest/gtest.h>

#include <memory>

#include "core/GPlayer.h"
#include "nodes/lighting/GvPointLight.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "out/video/GglRenderState.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 32;

TEST(GvLightFrame, APointLightWithoutAttenuationReadsOneZeroZeroAfterAFrame)
{
    GPlayerHandle player = GPlayer::create();
    auto device = std::make_unique<GOpenglDeviceWGL>(nullptr);
    GglRenderState* state = device->getRenderState();
    ASSERT_NE(state, nullptr);
    ASSERT_GT(device->setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true), 0);
    device->makeCurrent();
    state->backBufferWidth = kWidth;
    state->backBufferHeight = kHeight;
    ASSERT_TRUE(state->initCapabilities());
    player->adoptDevice(std::move(device));
    player->setWindowSize(kWidth, kHeight);

    auto* world = new GvScene;
    auto* light = new GvPointLight;
    GvNodeHandle held(light);
    light->attenuation.setValue(Point3<float>{0.0f, 0.0f, 0.0f});
    world->addChild(light);
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    ASSERT_TRUE(player->renderFrame(RECT{0, 0, kWidth, kHeight}, GPlayer::kFrameNoPresent));

    const Point3<float>& attenuation = light->attenuation.getValue();
    EXPECT_EQ(attenuation.x, 1.0f);
    EXPECT_EQ(attenuation.y, 0.0f);
    EXPECT_EQ(attenuation.z, 0.0f);
    player->shutdown();
}

}  // namespace
