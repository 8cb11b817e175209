#include "core/GDeviceDescription.h"
#include "core/GFrameRenderer.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "device/dx9/GDX9Device.h"
#include "io/GTextEncoding.h"
#include "media/CDX9ImageReader.h"
#include "platform/win32/DynamicLibrary.h"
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
