#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/EngineClasses.h"
#include "core/GPlayer.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "out/video/GglRenderState.h"
#include "support/JpegDecode.h"
#include "support/RecordingReporter.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderBitmapMethod.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// A red lit Box left of the origin and a green Sphere right of it, read from VRML text and rendered
// off-screen into a JPEG frame through the browser's bitmap path.
TEST(GvPrimitivesFrame, ALitRedBoxAndAGreenSphereShowWhereTheyStand)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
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

    testsupport::RecordingReporter log;
    ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
    GvScene* world = player->getScene()->createVrmlFromString(
        L"DirectionalLight { direction 0 0 -1 }\n"
        L"Transform { translation -2 0 0 children Shape {\n"
        L"  appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
        L"  geometry Box { } } }\n"
        L"Transform { translation 2 0 0 children Shape {\n"
        L"  appearance Appearance { material Material { diffuseColor 0 1 0 } }\n"
        L"  geometry Sphere { } } }\n",
        &log, L"primitives", nullptr);
    GvNodeHandle held(world);
    ASSERT_NE(world, nullptr) << log.all();
    ASSERT_EQ(world->children.getCount(), 3) << log.all();
    ASSERT_EQ(player->replaceWorld(world, nullptr, true, true), 0);
    player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
    player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                 GCamera::kFitModeFit, 0.8);

    std::unique_ptr<GRenderBitmapMethod> kept = player->createBitmapMethod(L"");
    uint8_t* jpeg = nullptr;
    kept->setOutputBuffer(&jpeg);
    bool newFrame = false;
    ASSERT_TRUE(player->renderToBitmap(L"frame.jpg", kWidth, kHeight, L"", &kept, &newFrame));
    ASSERT_NE(jpeg, nullptr);
    const jpegtest::Image image = jpegtest::decode(jpeg, kept->lastJpegSize());
    std::free(jpeg);
    ASSERT_TRUE(image.ok);

    // The view from z = 10 with 0.8 radians across the height spans about 5.6 units either side.
    struct Probe {
        const char* what;
        int32_t x;
        int32_t y;
        int32_t channel;  // the one channel that dominates
    };
    const Probe probes[] = {{"box", 20, 24, 0},        {"sphere", 44, 24, 1},    {"between", 32, 24, 2},
                            {"above the box", 20, 6, 2}, {"below the sphere", 44, 42, 2}};
    for (const Probe& p : probes) {
        const uint8_t* rgb = image.at(p.x, p.y);
        for (int32_t c = 0; c < 3; ++c) {
            if (c == p.channel)
                EXPECT_GT(rgb[c], 120) << p.what << " channel " << c;
            else
                EXPECT_LT(rgb[c], 60) << p.what << " channel " << c;
        }
    }
    kept.reset();
    player->shutdown();
}

}  // namespace
