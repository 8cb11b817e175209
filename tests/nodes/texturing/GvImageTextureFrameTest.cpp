// Textured frames: an ImageTexture read from a PNG of four coloured quadrants on a Box, rendered off-screen
// through the browser's bitmap path, shows each colour where the image has it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <Poco/Thread.h>

#include "core/GFrameRenderer.h"
#include "io/GFile.h"
#include "support/JpegDecode.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GRenderState.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

class TexturedFrame : public testsupport::WorldPlayer {
protected:
    TexturedFrame() { addAllowedLocalRoot(std::wstring(folder.begin(), folder.end()).c_str()); }
    void TearDown() override
    {
        kept.reset();
        WorldPlayer::TearDown();
        resetAllowedLocalRoots();
    }

    // A player on an off-screen device whose world is text, seen from z = 10.
    bool start(const std::wstring& text)
    {
        if (!attachDevice(kWidth, kHeight))
            return false;
        // What the browser's own device set-up does: the pass styles draw textures.
        player->setTexturing(true);
        if (player->replaceWorld(new GvScene, nullptr, false, false) != 0)
            return false;
        GvScene* world = player->getScene()->createVrmlFromString(text.c_str(), &log, L"textured", nullptr);
        GvNodeHandle held(world);
        if (world == nullptr || player->replaceWorld(world, nullptr, true, true) != 0)
            return false;
        player->getRenderState()->setClearColor({0.0f, 0.0f, 0.0f, 1.0f});
        player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                     GCamera::kFitModeFit, 0.8);
        kept = player->frameRenderer().createBitmapMethod(L"");
        return true;
    }

    jpegtest::Image frame()
    {
        uint8_t* jpeg = nullptr;
        kept->setOutputBuffer(&jpeg);
        bool newFrame = false;
        if (!player->renderToBitmap(L"frame.jpg", kWidth, kHeight, L"", &kept, &newFrame) || jpeg == nullptr)
            return {};
        jpegtest::Image image = jpegtest::decode(jpeg, kept->lastJpegSize());
        std::free(jpeg);
        return image;
    }

    // Frames until the texture arrived from the background loader (bounded).
    jpegtest::Image texturedFrame(int32_t x, int32_t y)
    {
        jpegtest::Image image;
        for (int32_t i = 0; i < 200; ++i) {
            image = frame();
            if (image.ok && (image.at(x, y)[0] > 120 || image.at(x, y)[1] > 120 || image.at(x, y)[2] > 120) &&
                !(image.at(x, y)[0] > 200 && image.at(x, y)[1] > 200 && image.at(x, y)[2] > 200))
                return image;
            Poco::Thread::sleep(10);
        }
        return image;
    }

    std::wstring png() const { return std::wstring(folder.begin(), folder.end()) + L"/quadrants.png"; }

    const std::string folder = std::string(TELVORA_TEST_DATA) + "/texturing";
    testsupport::RecordingReporter log;
    std::unique_ptr<GRenderBitmapMethod> kept;
};

struct Probe {
    const char* what;
    int32_t x;
    int32_t y;
    // Expected red, green and blue, each high (true) or low.
    bool red;
    bool green;
    bool blue;
};

void expectColours(const jpegtest::Image& image, std::initializer_list<Probe> probes)
{
    ASSERT_TRUE(image.ok);
    for (const Probe& p : probes) {
        const uint8_t* rgb = image.at(p.x, p.y);
        const bool wanted[3] = {p.red, p.green, p.blue};
        for (int32_t c = 0; c < 3; ++c) {
            if (wanted[c])
                EXPECT_GT(rgb[c], 150) << p.what << " channel " << c;
            else
                EXPECT_LT(rgb[c], 90) << p.what << " channel " << c;
        }
    }
}

TEST_F(TexturedFrame, TheFrontFaceOfABoxShowsTheImageUpright)
{
    ASSERT_TRUE(start(L"Shape { appearance Appearance { texture ImageTexture { url \"" + png() +
                      L"\" } } geometry Box { size 4 4 4 } }\n"))
        << log.all();
    // The front face at z = 2 spans about 14 pixels either side of the centre; each quadrant's middle
    // lies 7 pixels off it.
    const jpegtest::Image image = texturedFrame(25, 17);
    expectColours(image, {{"top left", 25, 17, true, false, false},
                          {"top right", 39, 17, false, true, false},
                          {"bottom left", 25, 31, false, false, true},
                          {"bottom right", 39, 31, true, true, true},
                          {"outside", 4, 4, false, false, false}});
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

TEST_F(TexturedFrame, TextureTransformScaleTwoShowsEachQuadrantTwiceAlongEachAxis)
{
    ASSERT_TRUE(start(L"Shape { appearance Appearance {\n"
                      L"  texture ImageTexture { url \"" + png() + L"\" }\n"
                      L"  textureTransform TextureTransform { scale 2 2 } }\n"
                      L"  geometry Box { size 5 5 5 } }\n"))
        << log.all();
    // The front face at z = 2.5 spans about 38 pixels; each repeated quadrant is about 9.5 pixels wide,
    // their middles at these columns and rows.
    const int32_t columns[] = {18, 27, 37, 46};
    const int32_t rows[] = {10, 19, 29, 38};
    const jpegtest::Image image = texturedFrame(columns[0], rows[0]);
    // The image from its top: red and green above, blue and white below.
    const bool quadrants[2][2][3] = {{{true, false, false}, {false, true, false}},
                                     {{false, false, true}, {true, true, true}}};
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < 4; ++column) {
            const bool* wanted = quadrants[row % 2][column % 2];
            const std::string what = "row " + std::to_string(row) + " column " + std::to_string(column);
            expectColours(image, {{what.c_str(), columns[column], rows[row], wanted[0], wanted[1], wanted[2]}});
        }
    }
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

// A file that arrives and fails to decode is reported once; the frames after it ask for no further frame.
TEST_F(TexturedFrame, AnImageThatFailsToDecodeIsReportedOnceAndTheWorldGoesStill)
{
    player->setReporter(&log);
    ASSERT_TRUE(start(L"Shape { appearance Appearance { texture ImageTexture { url \"" +
                      std::wstring(folder.begin(), folder.end()) + L"/broken.tif\" } } geometry Box { } }\n"))
        << log.all();
    for (int32_t i = 0; i < 200 && !log.saw(L"Missing or bad image file"); ++i) {
        frame();
        Poco::Thread::sleep(10);
    }
    for (int32_t i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(log.count(L"Missing or bad image file"), 1u) << log.all();
    EXPECT_FALSE(player->isRedrawRequested());
}

}  // namespace
