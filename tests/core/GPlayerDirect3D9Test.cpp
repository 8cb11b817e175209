#include "core/GDeviceDescription.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "device/dx9/GDX9Device.h"
#include "io/GTextEncoding.h"
#include "media/image/CDX9ImageReader.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "media/image/ImageFixtures.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "platform/win32/CodePage.h"
#include "platform/loader/DynamicLibrary.h"
#include "support/JpegDecode.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"
#include "vrml/GvScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

TEST(GPlayerDirect3D9, BrowserOnKindSixCapturesItsFrameSize)
{
    const GPlayerHandle player = GPlayer::create();
    GDeviceDescription description;
    description.kind = GPlayer::kDeviceDirect3D9;
    const RECT size{0, 0, 512, 384};
    ASSERT_EQ(player->createDevice(description, &size), 0);
    EXPECT_EQ(player->getDeviceKind(), GPlayer::kDeviceDirect3D9);
    auto* device = dynamic_cast<GDX9Device*>(player->getRenderDevice());
    ASSERT_NE(device, nullptr);
    ASSERT_NE(player->getRenderState(), nullptr);
    EXPECT_EQ(player->getRenderState()->kind(), 6);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(device->getBackBufferSize(width, height));
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 384u);

    GString url;
    ASSERT_TRUE(player->frameRenderer().takeScreenshot(url));
    const std::wstring text = url.text();
    const std::wstring prefix = L"data:image/jpeg;base64,";
    ASSERT_EQ(text.rfind(prefix, 0), 0u);
    const std::wstring encoded = text.substr(prefix.size());
    std::vector<uint8_t> bytes(encoded.size());
    int32_t length = static_cast<int32_t>(bytes.size());
    ASSERT_TRUE(base64Decode(encoded.c_str(), static_cast<int32_t>(encoded.size()), bytes.data(), &length));
    const auto image = jpegtest::decode(bytes.data(), static_cast<size_t>(length));
    EXPECT_EQ(image.width, 512);
    EXPECT_EQ(image.height, 384);
    player->shutdown();
}

TEST(GPlayerDirect3D9, WithoutTheRuntimeTheBrowserReports)
{
    testsupport::RecordingReporter log;
    const GPlayerHandle player = GPlayer::create();
    player->setReporter(&log);
    GDeviceDescription description;
    description.kind = GPlayer::kDeviceDirect3D9;
    setBuiltinModuleWithheld("d3d9.dll", nullptr, true);
    EXPECT_EQ(player->createDevice(description, nullptr), -1);
    setBuiltinModuleWithheld("d3d9.dll", nullptr, false);
    EXPECT_EQ(player->getRenderDevice(), nullptr);
    const auto errors = log.texts(testsupport::Level::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind(L"Failed to initialize DirectX9 device.\n", 0), 0u);
    player->shutdown();
}

TEST(GPlayerDirect3D9, ImageReaderAttachesToTheDeviceAndIsHandedOutWhenSet)
{
    const testsupport::TempFolder folder("dx9-reader");
    const std::filesystem::path settings = std::filesystem::path(folder.path()) / "process.properties";
    struct Case {
        const char* text;
        bool handedOut;
    };
    for (const Case& c : {Case{"Performance.useDX9ImageReader = 1\nPerformance.useDX9PoolDefault = true\n", true},
                          Case{"Performance.useDX9ImageReader = 0\n", false}}) {
        std::ofstream(settings) << c.text;
        GPlayer::setProcessSettingsFile(settings.string());
        const GPlayerHandle player = GPlayer::create();
        GDeviceDescription description;
        description.kind = GPlayer::kDeviceDirect3D9;
        const RECT size{0, 0, 64, 48};
        ASSERT_EQ(player->createDevice(description, &size), 0) << c.text;
        auto* device = dynamic_cast<GDX9Device*>(player->getRenderDevice());
        ASSERT_NE(device, nullptr);
        CDX9ImageReader* reader = player->getImageDecoder(true);
        EXPECT_EQ(reader != nullptr, c.handedOut) << c.text;
        if (reader != nullptr) {
            EXPECT_EQ(reader->device.get(), static_cast<IUnknown*>(device->device()));
            EXPECT_EQ(reader->direct3D.get(), static_cast<IUnknown*>(device->direct3D()));
            EXPECT_EQ(reader->pool, kReaderPoolDefault);
        }
        player->shutdown();
        EXPECT_EQ(player->getImageDecoder(true), nullptr) << c.text;
    }
    GPlayer::setProcessSettingsFile({});
}

// A world of one Box on kind 6: the screenshot of its frame shows the Box at the centre over the cleared
// corners.
class GPlayerDirect3D9World : public testsupport::WorldPlayer {};

TEST_F(GPlayerDirect3D9World, AWorldOfOneBoxShowsInTheScreenshot)
{
    GDeviceDescription description;
    description.kind = GPlayer::kDeviceDirect3D9;
    const RECT size{0, 0, 512, 384};
    ASSERT_EQ(player->createDevice(description, &size), 0);
    ASSERT_TRUE(load("Viewpoint { position 0 0 6 }\n"
                     "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } } "
                     "geometry Box { } }\n"));
    ASSERT_TRUE(player->frameRenderer().renderFrame(RECT{0, 0, 512, 384}, GPlayer::kFrameNoPresent));

    GString url;
    ASSERT_TRUE(player->frameRenderer().takeScreenshot(url));
    const std::wstring encoded = std::wstring(url.text()).substr(std::wstring(L"data:image/jpeg;base64,").size());
    std::vector<uint8_t> bytes(encoded.size());
    int32_t length = static_cast<int32_t>(bytes.size());
    ASSERT_TRUE(base64Decode(encoded.c_str(), static_cast<int32_t>(encoded.size()), bytes.data(), &length));
    const auto image = jpegtest::decode(bytes.data(), static_cast<size_t>(length));
    ASSERT_TRUE(image.ok);
    const uint8_t* centre = image.at(256, 192);
    EXPECT_GT(int32_t{centre[0]}, 200);
    EXPECT_LT(int32_t{centre[1]}, 60);
    const uint8_t* corner = image.at(4, 4);
    EXPECT_LT(int32_t{corner[0]}, 60);
}

// A texture node copied into a PixelTexture: on kind 6 its device texture is read back and box-filtered to
// the size asked for, by the node and by the SFNode script method, the right way up; OpenGL (kind 2) reads no
// texture back.
TEST_F(GPlayerDirect3D9World, TexturesCopyIntoPixelTexturesOnKindSixOnly)
{
    // Red over blue: the copy's rows run bottom first, as an SFImage's do.
    imagetest::PngFixture redOverBlue;
    redOverBlue.width = 16;
    redOverBlue.height = 16;
    for (int32_t i = 0; i < redOverBlue.width * redOverBlue.height; ++i) {
        const bool top = i < redOverBlue.width * redOverBlue.height / 2;
        redOverBlue.pixels.insert(redOverBlue.pixels.end(), {uint8_t(top ? 255 : 0), 0, uint8_t(top ? 0 : 255)});
    }
    const imagetest::Bytes png = imagetest::makePng(redOverBlue);
    std::wstring digits(static_cast<size_t>(base64EncodedLength(static_cast<int32_t>(png.size()))), L'\0');
    int32_t written = 0;
    ASSERT_TRUE(base64Encode(png.data(), static_cast<int32_t>(png.size()), digits.data(), &written));
    digits.resize(static_cast<size_t>(written));
    const std::string world = "Viewpoint { position 0 0 4 }\n"
                              "Shape { appearance Appearance { texture DEF T ImageTexture { url \"data:image/png;base64," +
                              stdWideToUtf8(digits) +
                              "\" } } geometry Box { } }\n"
                              "DEF S Script { eventIn SFFloat go field SFNode t USE T field SFString kind \"\"\n"
                              "  url \"vrmlscript: function go(v) { p = t.createPixelTexture('width=8,height=8');"
                              " kind = p == null ? 'null' : p.getType(); }\" }\n";
    for (const int32_t kind : {GPlayer::kDeviceOpenGL, GPlayer::kDeviceDirect3D9}) {
        SCOPED_TRACE(kind);
        player->setReporter(&reporter);
        GDeviceDescription description;
        description.kind = kind;
        const RECT size{0, 0, 64, 48};
        ASSERT_EQ(player->createDevice(description, &size), 0);
        ASSERT_TRUE(load(world));
        for (int32_t frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(player->frameRenderer().renderFrame(size, GPlayer::kFrameNoPresent));
        auto* texture = named<GvTexture>(L"T");
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(texture->handle.isValid());
        GvNodeHandle made;
        const bool copied = texture->toPixelTexture(L"width=8,height=8", made);
        send(L"S", L"go", L"1");
        auto* pixels = rtCast<GvPixelTexture>(made.get());
        ASSERT_NE(pixels, nullptr);
        if (kind == GPlayer::kDeviceOpenGL) {
            EXPECT_FALSE(copied);
            EXPECT_EQ(out(L"S", L"kind"), L"null");
            player->shutdown();
            player = GPlayer::create();
            continue;
        }
        ASSERT_TRUE(copied);
        EXPECT_EQ(out(L"S", L"kind"), L"PixelTexture");
        ASSERT_EQ(pixels->image.getWidth(), 8);
        ASSERT_EQ(pixels->image.getHeight(), 8);
        const uint8_t* rgb = pixels->image.getPixels();
        const int32_t components = pixels->image.getComponents();
        for (const int32_t at : {0, 9, 31, 32, 46, 63}) {
            const bool top = at >= 32;
            EXPECT_NEAR(rgb[at * components], top ? 255 : 0, 16) << at;
            EXPECT_LT(rgb[at * components + 1], 16) << at;
            EXPECT_NEAR(rgb[at * components + 2], top ? 0 : 255, 16) << at;
        }
        EXPECT_FALSE(pixels->repeatS.getValue());
        EXPECT_FALSE(pixels->repeatT.getValue());
        // A size a page names past the largest texture is refused with a message, and frames go on.
        EXPECT_FALSE(texture->toPixelTexture(L"width=100000,height=100000", made));
        EXPECT_TRUE(anyText(reporter.texts(testsupport::Level::Error), L"larger than the largest texture"))
            << reporter.all();
        EXPECT_TRUE(player->frameRenderer().renderFrame(size, GPlayer::kFrameNoPresent));
    }
}

// Thumbnails on kind 6 come from its back buffer: the original, its size and a copy scaled to the thumbnail
// width; a width past the frame-size limit a page may name is refused and the session goes on drawing.
TEST_F(GPlayerDirect3D9World, ThumbnailsOfTheBackBuffer)
{
    GDeviceDescription description;
    description.kind = GPlayer::kDeviceDirect3D9;
    const RECT size{0, 0, 320, 240};
    ASSERT_EQ(player->createDevice(description, &size), 0);
    ASSERT_TRUE(load("Shape { geometry Box { } }\n"));
    ASSERT_TRUE(player->frameRenderer().renderFrame(size, GPlayer::kFrameNoPresent));
    GvMFString parameters;
    const wchar_t* png[] = {L"thumbnailWidth=160", L"thumbnailHeight=0"};
    parameters.setValues(2, png);
    GvMFString list;
    ASSERT_TRUE(player->frameRenderer().makeThumbnail(&parameters, list));
    ASSERT_EQ(list.getCount(), 8);
    const std::wstring prefix = L"data:image/jpeg;base64,";
    EXPECT_EQ(std::wstring(list[0].text()), L"original");
    EXPECT_EQ(std::wstring(list[1].text()).rfind(prefix, 0), 0u);
    EXPECT_EQ(std::wstring(list[2].text()), L"thumbnail");
    const std::wstring thumbnail = list[3].text();
    ASSERT_EQ(thumbnail.rfind(prefix, 0), 0u);
    std::vector<uint8_t> bytes(thumbnail.size());
    auto length = static_cast<int32_t>(bytes.size());
    ASSERT_TRUE(base64Decode(thumbnail.c_str() + prefix.size(), static_cast<int32_t>(thumbnail.size() - prefix.size()),
                             bytes.data(), &length));
    const auto image = jpegtest::decode(bytes.data(), static_cast<size_t>(length));
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 120);
    EXPECT_EQ(std::wstring(list[5].text()), L"320");
    EXPECT_EQ(std::wstring(list[7].text()), L"240");

    // PNG goes through the PNG writer, lossless: the BMP thumbnail's pixels, rows and channels in place (a
    // red box above the centre tells them apart).
    ASSERT_TRUE(load("Transform { translation 0 1.5 0 children Shape { appearance Appearance { material Material {\n"
                     "  diffuseColor 1 0 0 } } geometry Box { } } }\n"));
    ASSERT_TRUE(player->frameRenderer().renderFrame(size, GPlayer::kFrameNoPresent));
    const auto encoded = [&](const wchar_t* format, const std::wstring& head) {
        const wchar_t* asked[] = {format, L"thumbnailWidth=40", L"thumbnailHeight=0"};
        parameters.setValues(3, asked);
        std::vector<uint8_t> file;
        if (!player->frameRenderer().makeThumbnail(&parameters, list))
            return file;
        const std::wstring url = list[3].text();
        if (url.rfind(head, 0) != 0)
            return file;
        file.resize(url.size());
        auto size = static_cast<int32_t>(file.size());
        if (!base64Decode(url.c_str() + head.size(), static_cast<int32_t>(url.size() - head.size()), file.data(), &size))
            size = 0;
        file.resize(static_cast<size_t>(size));
        return file;
    };
    const std::vector<uint8_t> bmp = encoded(L"format=bmp", L"data:image/bmp;base64,");
    const std::vector<uint8_t> pngFile = encoded(L"format=png", L"data:image/png;base64,");
    ASSERT_EQ(bmp.size(), 54u + 40u * 30u * 4u);
    testsupport::TempFolder folder;
    std::ofstream(folder.file("thumb.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(pngFile.data()), static_cast<std::streamsize>(pngFile.size()));
    GImageBuffer decoded;
    ASSERT_EQ(readPngFile(folder.file("thumb.png").c_str(), decoded, false), 0);
    ASSERT_EQ(decoded.width, 40);
    ASSERT_EQ(decoded.height, 30);
    ASSERT_EQ(decoded.format, kPixelRGBA);
    int32_t differing = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const uint8_t* bgrx = bmp.data() + 54 + (size_t(y) * 40 + size_t(x)) * 4;
            const uint8_t* rgba = decoded.pixels + size_t(y) * size_t(decoded.pitch) + size_t(x) * 4;
            differing += bgrx[2] != rgba[0] || bgrx[1] != rgba[1] || bgrx[0] != rgba[2] || rgba[3] != 255;
        }
    EXPECT_EQ(differing, 0);

    const wchar_t* huge[] = {L"thumbnailWidth=100000"};
    parameters.setValues(1, huge);
    EXPECT_FALSE(player->frameRenderer().makeThumbnail(&parameters, list));
    EXPECT_TRUE(player->frameRenderer().renderFrame(size, GPlayer::kFrameNoPresent));
}
