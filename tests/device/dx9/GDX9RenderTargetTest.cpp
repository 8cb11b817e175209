// Images larger than the window rendered on Direct3D 9: through the off-screen render-target texture, in
// tiles of its size, or in viewport tiles without one.

#include "core/GFrameRenderer.h"
#include "device/dx9/GDX9Device.h"
#include "platform/d3d9/D3D9Recording.h"
#include "support/JpegDecode.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderBitmapMethod.h"
#include "traversal/GRenderState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Four squares filling the view: red bottom-left, green bottom-right, blue top-left, white top-right.
const char* const kQuadrants =
    "NavigationInfo { headlight FALSE }\n"
    "Viewpoint { position 0 0 10 }\n"
    "Shape { geometry IndexedFaceSet {\n"
    "  coord Coordinate { point [ -20 -20 0, 0 -20 0, 20 -20 0, -20 0 0, 0 0 0, 20 0 0, -20 20 0, 0 20 0,"
    " 20 20 0 ] }\n"
    "  color Color { color [ 1 0 0, 0 1 0, 0 0 1, 1 1 1 ] } colorPerVertex FALSE\n"
    "  coordIndex [ 0 1 4 3 -1, 1 2 5 4 -1, 3 4 7 6 -1, 4 5 8 7 -1 ] } }\n";

class Dx9TiledImage : public testsupport::WorldPlayer {
protected:
    ::testing::AssertionResult createDx9Device(int32_t width, int32_t height)
    {
        GDeviceDescription description;
        description.kind = GPlayer::kDeviceDirect3D9;
        const RECT rectangle{0, 0, width, height};
        if (player->createDevice(description, &rectangle) != 0 || player->getRenderState() == nullptr)
            return ::testing::AssertionFailure() << "no Direct3D 9 device";
        width_ = width;
        height_ = height;
        return ::testing::AssertionSuccess();
    }

    // One image of width x height through a kept bitmap method made with options.
    jpegtest::Image render(int32_t width, int32_t height, const wchar_t* options)
    {
        std::unique_ptr<GRenderBitmapMethod> kept = player->frameRenderer().createBitmapMethod(options);
        uint8_t* jpeg = nullptr;
        kept->setOutputBuffer(&jpeg);
        bool newFrame = false;
        EXPECT_TRUE(player->renderToBitmap(L"frame.jpg", width, height, options, &kept, &newFrame));
        passes = kept->passCount();
        jpegtest::Image image;
        if (jpeg != nullptr)
            image = jpegtest::decode(jpeg, kept->lastJpegSize());
        std::free(jpeg);
        return image;
    }

    int32_t passes = 0;
};

struct Dx9RecordedTiles : Dx9TiledImage {
    D3D9RecordingScope scope{D3D9Description{}};
};

int32_t countCalls(const D3D9CallLog& log, const std::string& name, const std::string& part)
{
    int32_t count = 0;
    for (const D3D9LoggedCall& call : log.callsNamed(name))
        count += call.arguments.find(part) != std::string::npos ? 1 : 0;
    return count;
}

TEST_F(Dx9RecordedTiles, ALargeImageTakesOneTargetTextureAndTilesOfTheBackBuffersSize)
{
    const struct {
        const wchar_t* options;
        int32_t targetTextures;
        int32_t boundTargets;
    } cases[] = {
        {L"", 1, 1},
        // Without a target the window draws the tiles.
        {L"pbuffer=FALSE", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "options '" << std::string(c.options, c.options + wcslen(c.options))
                                        << "'");
        player = GPlayer::create();
        ASSERT_TRUE(createDx9Device(1024, 768));
        ASSERT_TRUE(load("Shape { geometry Box { } }\n"));
        scope.log().clear();
        static_cast<void>(render(2048, 1536, c.options));
        EXPECT_EQ(passes, 4);
        EXPECT_EQ(countCalls(scope.log(), "CreateTexture", "width=1024, height=768, levels=1, usage=0x1"),
                  c.targetTextures);
        // Within the frame the target is bound once for the four tiles, each read back, and the window's
        // target comes back after them.
        int32_t binds = 0;
        int32_t reads = 0;
        bool inScene = false;
        for (const D3D9LoggedCall& call : scope.log().calls()) {
            inScene = call.name == "BeginScene" || (inScene && call.name != "EndScene");
            binds += inScene && call.name == "SetRenderTarget" ? 1 : 0;
            reads += inScene && call.name == "GetRenderTargetData" ? 1 : 0;
        }
        EXPECT_EQ(binds, 2 * c.boundTargets);
        EXPECT_EQ(reads, 4);
        player->shutdown();
    }
}

TEST_F(Dx9TiledImage, TilesOfALargeImageEachShowTheirPartOfTheView)
{
    const struct {
        const char* name;
        const wchar_t* options;
    } cases[] = {{"render-target tiles", L""}, {"viewport tiles", L"pbuffer=FALSE"}, {"one tile", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player = GPlayer::create();
        // The single-tile case draws the whole image in one window of its size.
        const int32_t window = c.options != nullptr ? 32 : 64;
        ASSERT_TRUE(createDx9Device(window, window));
        ASSERT_TRUE(load(kQuadrants));
        const jpegtest::Image image = render(64, 64, c.options != nullptr ? c.options : L"");
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(passes, c.options != nullptr ? 4 : 1);
        for (int32_t y : {8, 24, 40, 56}) {
            for (int32_t x : {8, 24, 40, 56}) {
                const bool left = x < 32;
                const bool top = y < 32;
                const uint8_t* rgb = image.at(x, y);
                const bool red = left != top;
                const bool green = !left;
                const bool blue = top;
                EXPECT_EQ(rgb[0] > 128, red) << x << "," << y;
                EXPECT_EQ(rgb[1] > 128, green) << x << "," << y;
                EXPECT_EQ(rgb[2] > 128, blue) << x << "," << y;
            }
        }
        player->shutdown();
    }
}

}  // namespace

namespace {

// A kept bitmap method may outlive the browser's render state: its target is emptied before the state goes.
TEST_F(Dx9RecordedTiles, AKeptTargetOutlivesTheRenderStateItDrewWith)
{
    ASSERT_TRUE(createDx9Device(64, 48));
    ASSERT_TRUE(load("Shape { geometry Box { } }\n"));
    std::unique_ptr<GRenderBitmapMethod> kept = player->frameRenderer().createBitmapMethod(L"");
    uint8_t* jpeg = nullptr;
    kept->setOutputBuffer(&jpeg);
    bool newFrame = false;
    static_cast<void>(player->renderToBitmap(L"frame.jpg", 128, 96, L"", &kept, &newFrame));
    EXPECT_EQ(kept->passCount(), 4);
    player->shutdown();
    kept.reset();
    std::free(jpeg);
}

}  // namespace

namespace {

// A multisampled back buffer gets no target texture, which could not keep the multisampling.
TEST(Dx9OffscreenTarget, IsOfferedOnlyForABackBufferWithoutMultisampling)
{
    for (const bool multisampled : {false, true}) {
        SCOPED_TRACE(multisampled ? "multisampled" : "plain");
        D3D9Description description;
        description.multisample = {{0, 1}, {4, 1}};
        D3D9RecordingScope scope(description);
        GDX9Device device;
        if (multisampled)
            device.setSettingsText(L"multisampleType=4");
        ASSERT_TRUE(device.create(nullptr));
        ASSERT_EQ(device.presentParameters().MultiSampleType != D3DMULTISAMPLE_NONE, multisampled);
        std::unique_ptr<GRenderState> state = device.createRenderState();
        ASSERT_NE(state, nullptr);
        ASSERT_TRUE(state->initCapabilities());
        state->backBufferWidth = 64;
        state->backBufferHeight = 48;
        std::unique_ptr<GOffscreenTarget> target = device.createOffscreenTarget();
        EXPECT_EQ(target == nullptr, multisampled);
        if (target) {
            ASSERT_TRUE(target->create(128, 32, 0));
            // Held to the back buffer's size.
            EXPECT_EQ(target->width(), 64);
            EXPECT_EQ(target->height(), 32);
            EXPECT_TRUE(target->bind());
            target->unbind();
        }
        target.reset();
        state.reset();
    }
}

}  // namespace
