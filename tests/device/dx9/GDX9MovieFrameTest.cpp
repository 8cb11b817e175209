// A movie played by the texture-output player into the Direct3D 9 device texture, drawn on the layer's real
// device.

#include "device/dx9/GDX9Texture.h"
#include "io/GFile.h"
#include "media/movie/DSPlayerTex.h"
#include "platform/d3d9/D3D9TestDevice.h"
#include "platform/dshow/DirectShowClasses.h"
#include "support/MediaGraphHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(GDX9MovieFrame, ARedYv12FrameDrawnFromTheDeviceTextureReadsRed)
{
    installDirectShowClasses();
    addAllowedLocalRoot(testsupport::widePath(testsupport::kMediaFixtures).c_str());
    D3D9TestDevice test;
    ASSERT_NE(test.device, nullptr);
    testsupport::Held<DSPlayerTex> player(new DSPlayerTex());
    player->setDevice(test.device);
    const std::wstring clip = testsupport::widePath(testsupport::kMediaFixtures + "red-blue.mp4");
    ASSERT_EQ(player->open(clip.c_str(), 76), S_OK);
    CTextureRenderer* renderer = player->renderer(0);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->storedMediaType().get().subtype, MEDIASUBTYPE_YV12);
    ASSERT_EQ(player->run(), S_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (renderer->framesRendered.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(renderer->framesRendered.load(), 0);
    player->stop(true);

    GDX9Texture texture;
    texture.name = L"old";
    texture.flags |= GTexture::kUpsideDown | 0x20;
    player->fillTexture(texture, 0);
    ASSERT_TRUE(texture.isValid());
    EXPECT_EQ(texture.textureKind, GTexture::kKind2D);
    EXPECT_EQ(texture.usedWidth, 64);
    EXPECT_EQ(texture.usedHeight, 48);
    EXPECT_EQ(texture.allocatedWidth, renderer->textureWidth);
    EXPECT_EQ(texture.pixelFormat, int32_t(D3DFMT_X8R8G8B8));
    // YUV frames are stored top row first.
    EXPECT_EQ(texture.flags & (GTexture::kUpsideDown | 0x20 | 0x4), GTexture::kUpsideDown);
    EXPECT_TRUE(texture.name.isEmpty());

    test.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    test.drawTexturedQuad(texture.deviceTexture(), 64.0f);
    const uint32_t centre = test.pixels()[20 * 64 + 32];
    EXPECT_GE(centre >> 16 & 0xFF, 0xF0u) << std::hex << centre;
    EXPECT_LE(centre >> 8 & 0xFF, 0x10u) << std::hex << centre;
    EXPECT_LE(centre & 0xFF, 0x10u) << std::hex << centre;
}
