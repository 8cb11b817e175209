// The session's cursor where no host shows one: the control's cursor calls answer, the shown cursor is kept,
// a world's cursor picture reaches the render device on both back ends, and a script's cursor file comes
// through the world's files.

#include "core/GSessionCursor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerControl.h"
#include "device/dx9/GDX9Device.h"
#include "device/opengl/GOpenglDeviceWGL.h"
#include "io/GFile.h"
#include "platform/d3d9/D3D9.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "vrml/GvBrowserViewServices.h"

namespace {

// A 2 x 2 32-bit cursor file, hot spot (1, 1): top row blue, white; bottom row red, green; all opaque.
void writeCursorFile(const std::string& path)
{
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 1, 0, 2, 2, 0, 0, 1, 0, 1, 0, 64, 0, 0, 0, 22, 0, 0, 0};
    const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
    bytes.insert(bytes.end(), std::begin(header), std::end(header));
    // Rows bottom first, blue, green, red, alpha.
    const uint8_t pixels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    bytes.insert(bytes.end(), std::begin(pixels), std::end(pixels));
    bytes.insert(bytes.end(), 8, 0);  // the AND mask: nothing transparent
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class GSessionCursorTest : public testsupport::WorldPlayer {
protected:
    // The device's cursor picture as (width, pixel at column 1 of the bottom row), none when it shows its own.
    std::optional<std::pair<uint32_t, uint32_t>> devicePicture() const
    {
        GRenderDevice* device = player->getRenderDevice();
        if (auto* gl = dynamic_cast<GOpenglDeviceWGL*>(device)) {
            const GOpenglDeviceWGL::CursorPicture& picture = gl->cursorPicture();
            if (picture.pixels.empty())
                return std::nullopt;
            return std::make_pair(uint32_t(picture.width), picture.pixels[size_t(picture.width) + 1]);
        }
        IDirect3DDevice9* d3d = dynamic_cast<GDX9Device&>(*device).device();
        // ShowCursor answers whether the cursor was shown before; the second call puts that back.
        const int32_t shown = d3d->ShowCursor(1);
        d3d->ShowCursor(shown);
        const D3D9CursorImage image = d3d9CursorImage(d3d);
        if (shown == 0 || image.pixels == nullptr)
            return std::nullopt;
        return std::make_pair(image.width, image.pixels[image.width + 1]);
    }
};

}  // namespace

TEST_F(GSessionCursorTest, WorldCursorPictureReachesTheDeviceOnBothBackEnds)
{
    testsupport::TempFolder folder("telvora-cursor");
    writeCursorFile(folder.file("hand.cur"));
    for (const int32_t kind : {GPlayer::kDeviceOpenGL, GPlayer::kDeviceDirect3D9}) {
        SCOPED_TRACE(kind);
        if (player->getRenderDevice() != nullptr) {
            player->shutdown();
            player = GPlayer::create();
        }
        ASSERT_TRUE(createDevice(16, 16, kind));
        GSessionCursor cursor(*player);
        GPlayerControl control;
        control.player = player.get();
        control.hostExtension = &cursor;
        player->picker().setPlayerControl(&control);
        GvBrowserViewServices* view = player->getViewServices();
        ASSERT_NE(view, nullptr);

        EXPECT_TRUE(view->setCursor(7));
        EXPECT_EQ(cursor.shownCursor(), 7);
        EXPECT_EQ(devicePicture(), std::nullopt);
        // Replacing the shown kind's picture shows it at once; green is at column 1 of the bottom row.
        ASSERT_TRUE(control.setCursorFromFile(7, folder.wide("hand.cur").c_str()));
        EXPECT_EQ(devicePicture(), std::make_pair(2u, 0xFF00FF00u));
        EXPECT_TRUE(view->setCursorMode(GString(L"walk")));
        EXPECT_EQ(cursor.shownCursor(), 4);
        EXPECT_EQ(devicePicture(), std::nullopt);
        EXPECT_TRUE(view->setCursorMode(GString(L"examine")));
        EXPECT_EQ(devicePicture(), std::make_pair(2u, 0xFF00FF00u));
        EXPECT_TRUE(control.restoreCursor(7));
        EXPECT_EQ(devicePicture(), std::nullopt);
        EXPECT_FALSE(control.restoreCursor(7));

        // Kinds out of range and files without a cursor are refused.
        EXPECT_FALSE(control.setCursorFromFile(GSessionCursor::kKinds, folder.wide("hand.cur").c_str()));
        EXPECT_FALSE(control.setCursorFromFile(5, folder.wide("missing.cur").c_str()));
        EXPECT_EQ(control.setPointerPosition(3, 4, 1), 1);
        EXPECT_EQ(cursor.pointerPosition(), (std::array<int32_t, 3>{3, 4, 1}));
        player->picker().setPlayerControl(nullptr);
    }
}

// A script's cursor file comes through the world's files, as a Cursor node's does, and its kind takes the
// picture once the file has arrived; a kind without a name, a kind that is no number and a wrong count are
// refused, and a file that does not come is reported.
TEST_F(GSessionCursorTest, AScriptsCursorFileArrivesThroughTheWorldsFiles)
{
    testsupport::TempFolder folder("telvora-cursor-script");
    addAllowedLocalRoot(utf8ToStdWide(folder.path()).c_str());
    writeCursorFile(folder.file("hand.cur"));
    std::ofstream(folder.file("world.wrl"))
        << "#VRML V2.0 utf8\n"
           "DEF S Script {\n"
           "  eventOut SFInt32 defined\n"
           "  eventOut SFInt32 refused\n"
           "  url \"vrmlscript: function initialize() {\n"
           "    defined = Browser.defineCursor(7, 'hand.cur') + Browser.defineCursor(8, 'missing.cur');\n"
           "    refused = Browser.defineCursor(2, 'hand.cur') + Browser.defineCursor('walk', 'hand.cur')\n"
           "      + Browser.defineCursor(7);\n"
           "  }\"\n"
           "}\n";
    player->setReporter(&reporter);
    player->startLoader();
    ASSERT_TRUE(attachDevice(16, 16));
    GSessionCursor cursor(*player);
    GPlayerControl control;
    control.player = player.get();
    control.hostExtension = &cursor;
    player->picker().setPlayerControl(&control);
    player->loadScene(folder.wide("world.wrl").c_str());

    // The world's navigation shows a cursor of its own: kind 7 is shown again to look at its picture.
    const auto arrived = [&] {
        return player->getViewServices()->setCursor(7) && devicePicture() == std::make_pair(2u, 0xFF00FF00u) &&
               anyText(reporter.texts(testsupport::Level::Error), L"Can not load cursor with url missing.cur");
    };
    bool done = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        player->lock();
        player->advanceFrame();
        EXPECT_TRUE(frames());
        done = arrived();
        player->unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(done) << reporter.all();
    EXPECT_EQ(out(L"S", L"defined"), L"2");
    EXPECT_EQ(out(L"S", L"refused"), L"0");
    player->picker().setPlayerControl(nullptr);
    resetAllowedLocalRoots();
}
