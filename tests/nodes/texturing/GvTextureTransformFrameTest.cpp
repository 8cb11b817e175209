// A texture transform in a rendered frame: an ImageTexture of four coloured quadrants on a Box, read from
// a PNG and drawn off-screen through the browser's bitmap path, repeats under a TextureTransform.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <Poco/Thread.h>

#include "core/GPlayer.h"
#include "io/GFile.h"
#include "out/video/GOpenglDeviceWGL.h"
#include "out/video/GglRenderState.h"
#include "support/JpegDecode.h"
#include "support/RecordingReporter.h"
#include "traversal/GCamera.h"
#include "traversal/GRenderBitmapMethod.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"

namespace {

// A world given as text is rendered off-screen to a JPEG, and decoded pixels are compared with the
// expected quadrant colours. The fixture's start() builds the device, player, world and camera in
// that order, and texturedFrame() then renders repeatedly until the texture shows. The size here
// serves the context, the window and the bitmap alike, and the test's pixel positions are worked
// out from it. The destructor undoes the process-wide file permission the constructor gave.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

class TextureTransformFrame : public ::testing::Test {
protected:
    TextureTransformFrame()
    {
        // The factories are shared by the whole process, so they are created only if no earlier
        // test has done so.
        if (defaultNodeFactory.load() == nullptr)
            createEngineFactories();
        // Lets the world's ImageTexture read the PNG from the test data folder.
        addAllowedLocalRoot(std::wstring(folder.begin(), folder.end()).c_str());
    }
    ~TextureTransformFrame() override
    {
        // The bitmap method came from the player, so it goes before the player is shut down.
        kept.reset();
        if (player)
            player->shutdown();
        resetAllowedLocalRoots();
    }

    // A player on an off-screen device whose world is text, seen from z = 10.
    bool start(const std::wstring& text)
    {
        player = GPlayer::create();
        auto device = std::make_unique<GOpenglDeviceWGL>(nullptr);
        GglRenderState* state = device->getRenderState();
        if (state == nullptr || device->setupContext(kWidth, kHeight, false, true, 0, 24, 0, 0, 0, 0, true) <= 0)
            return false;
        // The context has to be current before initCapabilities() below, which asks OpenGL what it
        // supports.
        device->makeCurrent();
        state->backBufferWidth = kWidth;
        state->backBufferHeight = kHeight;
        if (!state->initCapabilities())
            return false;
        // Ownership of the device moves to the player here. The state pointer is not used after
        // this; the player is asked for its render state instead.
        player->adoptDevice(std::move(device));
        player->setWindowSize(kWidth, kHeight);
        player->applyViewSettings();
        // An empty scene goes in first, because the text below is parsed through the player's
        // current scene.
        if (player->replaceWorld(new GvScene, nullptr, false, false) != 0)
            return false;
        GvScene* world = player->getScene()->createVrmlFromString(text.c_str(), &log, L"transformed", nullptr);
        // The handle holds the parsed world until the player has taken it over, also on the early
        // return.
        GvNodeHandle held(world);
        if (world == nullptr || player->replaceWorld(world, nullptr, true, true) != 0)
            return false;
        // On black, a pixel that misses the box has no bright channel and cannot pass for the red
        // probe.
        player->getRenderState()->setClearColor({0.0f, 0.0f, 0.0f, 1.0f});
        // The front face is 7.5 units from the eye. An angle of 0.8 over the height shows 2 * 7.5
        // * tan(0.4), about 6.3 units, on 48 pixels, so the 5 unit face covers about 38. Changing
        // any of these numbers moves the sample points in the test.
        player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                                     GCamera::kFitModeFit, 0.8);
        kept = player->createBitmapMethod(L"");
        return true;
    }

    // Frames until the texture arrived from the background loader (bounded): the probe turns red.
    jpegtest::Image texturedFrame(int32_t x, int32_t y)
    {
        jpegtest::Image image;
        // With 10 ms of sleep after each miss, 200 tries wait at least about two seconds for the
        // loader.
        for (int32_t i = 0; i < 200; ++i) {
            uint8_t* jpeg = nullptr;
            // The buffer pointer is local to one round, so its address is handed over again for
            // every frame.
            kept->setOutputBuffer(&jpeg);
            bool newFrame = false;
            if (player->renderToBitmap(L"frame.jpg", kWidth, kHeight, L"", &kept, &newFrame) && jpeg != nullptr) {
                image = jpegtest::decode(jpeg, kept->lastJpegSize());
                std::free(jpeg);
                // Low green is needed as well as high red, since white would pass on red alone.
                if (image.ok && image.at(x, y)[0] > 150 && image.at(x, y)[1] < 90)
                    return image;
            }
            Poco::Thread::sleep(10);
        }
        // After the last try the latest decoded frame is returned even if the probe never turned
        // red; the caller's pixel checks then fail.
        return image;
    }

    const std::string folder = std::string(TELVORA_TEST_DATA) + "/texturing";
    testsupport::RecordingReporter log;
    GPlayerHandle player;
    std::unique_ptr<GRenderBitmapMethod> kept;
};

TEST_F(TextureTransformFrame, ScaleTwoShowsEachQuadrantTwiceAlongEachAxis)
{
    // The path goes into the world text as an absolute url below the folder the fixture has
    // allowed.
    const std::wstring png = std::wstring(folder.begin(), folder.end()) + L"/quadrants.png";
    ASSERT_TRUE(start(L"Shape { appearance Appearance {\n"
                      L"  texture ImageTexture { url \"" + png + L"\" }\n"
                      L"  textureTransform TextureTransform { scale 2 2 } }\n"
                      L"  geometry Box { size 5 5 5 } }\n"))
        << log.all();
    // The front face at z = 2.5 spans about 38 pixels; each repeated quadrant is about 9.5 pixels wide,
    // their middles at these columns and rows.
    const int32_t columns[] = {18, 27, 37, 46};
    // The face is centred on (32, 24) and starts near column 13 and row 5. Half a quadrant further
    // in gives 18 and 10, and each step adds about 9.5.
    const int32_t rows[] = {10, 19, 29, 38};
    // The probe is the top left sample, which shows the red quadrant once the texture is there.
    const jpegtest::Image image = texturedFrame(columns[0], rows[0]);
    ASSERT_TRUE(image.ok);
    // The image from its top: red and green above, blue and white below.
    struct Colour {
        bool red;
        bool green;
        bool blue;
    };
    const Colour quadrants[2][2] = {{{true, false, false}, {false, true, false}},
                                    {{false, false, true}, {true, true, true}}};
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < 4; ++column) {
            // The remainder by 2 expresses the repeat: row 3, column 2 expects quadrants[1][0],
            // which is blue.
            const Colour& wanted = quadrants[row % 2][column % 2];
            const uint8_t* rgb = image.at(columns[column], rows[row]);
            const bool channels[3] = {wanted.red, wanted.green, wanted.blue};
            for (int32_t c = 0; c < 3; ++c) {
                // JPEG compression shifts colours, so a channel only has to be clearly bright or
                // clearly dark; values from 90 to 150 fail either way.
                if (channels[c])
                    EXPECT_GT(rgb[c], 150) << "row " << row << " column " << column << " channel " << c;
                else
                    EXPECT_LT(rgb[c], 90) << "row " << row << " column " << column << " channel " << c;
            }
        }
    }
    EXPECT_TRUE(log.errors().empty()) << log.all();
}

}  // namespace
