#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/GFrameRenderer.h"
#include "support/JpegDecode.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GRenderState.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// A red lit Box left of the origin and a green Sphere right of it, read from VRML text and rendered
// off-screen into a JPEG frame through the browser's bitmap path.
struct GvPrimitivesFrame : testsupport::WorldPlayer {};

TEST_F(GvPrimitivesFrame, ALitRedBoxAndAGreenSphereShowWhereTheyStand)
{
    ASSERT_TRUE(attachDevice(kWidth, kHeight));
    ASSERT_TRUE(load("DirectionalLight { direction 0 0 -1 }\n"
                     "Transform { translation -2 0 0 children Shape {\n"
                     "  appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
                     "  geometry Box { } } }\n"
                     "Transform { translation 2 0 0 children Shape {\n"
                     "  appearance Appearance { material Material { diffuseColor 0 1 0 } }\n"
                     "  geometry Sphere { } } }\n"));
    ASSERT_EQ(player->getScene()->children.getCount(), 3);
    player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
    player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                 GCamera::kFitModeFit, 0.8);

    std::unique_ptr<GRenderBitmapMethod> kept = player->frameRenderer().createBitmapMethod(L"");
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
}

}  // namespace

// Property nodes given by prototypes are met by no traversal of their own: the face set builds them when it
// needs them.
TEST_F(GvPrimitivesFrame, AFaceSetTakesItsCoordinatesAndColoursFromPrototypes)
{
    ASSERT_TRUE(createDevice(kWidth, kHeight));
    ASSERT_TRUE(load("PROTO Square [] { Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] } }\n"
                     "PROTO Red [] { Color { color [ 1 0 0 ] } }\n"
                     "Viewpoint { position 0 0 4 }\n"
                     "Shape { geometry IndexedFaceSet {\n"
                     "  coord Square { } color Red { } colorPerVertex FALSE coordIndex [ 0 1 2 3 -1 ] } }\n"));
    player->getRenderState()->setClearColor({0.0f, 0.0f, 1.0f, 1.0f});
    ASSERT_TRUE(frames());
    EXPECT_EQ(centre() & 0xFFFFFFu, 0xFF0000u);
}
