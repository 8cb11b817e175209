// ImageTextureMipmapLOD on Direct3D 9: a finer url entry becomes a new finest level of twice the size, and
// moving away drops it again, keeping the coarser levels.

#include "core/GWorldLoader.h"
#include "device/dx9/GDX9Texture.h"
#include "io/GFile.h"
#include "nodes/texturing/GvImageTextureMipmapLOD.h"
#include "platform/d3d9/D3D9Recording.h"
#include "platform/win32/CodePage.h"
#include "support/WorldPlayer.h"

#include <gtest/gtest.h>

#include <string>

#include <Poco/Thread.h>

namespace {

const std::string kMipData = TELVORA_TEST_DATA "/texturing/";

class Dx9MipLevels : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        addAllowedLocalRoot(utf8ToStdWide(kMipData).c_str());
        GDeviceDescription description;
        description.kind = GPlayer::kDeviceDirect3D9;
        const RECT rectangle{0, 0, 32, 32};
        ASSERT_EQ(player->createDevice(description, &rectangle), 0);
        width_ = height_ = 32;
    }
    void TearDown() override
    {
        WorldPlayer::TearDown();
        resetAllowedLocalRoots();
    }

    // The device texture's level-0 width and level count; 0 and 0 without one.
    std::pair<uint32_t, uint32_t> shown(GvImageTextureMipmapLOD& node)
    {
        auto* texture = dynamic_cast<GDX9Texture*>(node.handle.texture());
        auto* d3d = texture != nullptr ? static_cast<IDirect3DTexture9*>(texture->deviceTexture()) : nullptr;
        D3DSURFACE_DESC desc{};
        if (d3d == nullptr || FAILED(d3d->GetLevelDesc(0, &desc)))
            return {0, 0};
        return {desc.Width, d3d->GetLevelCount()};
    }

    // Frames from the viewer at distance until the node shows level (bounded).
    void framesUntil(GvImageTextureMipmapLOD& node, float distance, int32_t level)
    {
        for (int32_t i = 0; i < 400 && (node.currentLevel() != level || node.loadState() != 11); ++i) {
            player->getNavigationCamera().setEyeTargetUp({0.0f, 0.0f, distance}, {0.0f, 0.0f, 0.0f},
                                                         {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, 0.8);
            ASSERT_TRUE(frames());
            // The files arrive from the background loader.
            Poco::Thread::sleep(5);
            player->worldLoader().completeLoads();
        }
    }

    D3D9RecordingScope scope{D3D9Description{}};
};

TEST_F(Dx9MipLevels, AFinerEntryAddsALevelOfTwiceTheSizeAndMovingAwayDropsIt)
{
    const std::string world = "Shape { appearance Appearance { texture DEF MIP ImageTextureMipmapLOD { url [ \"" +
                              kMipData + "mip-red-8.png\", \"" + kMipData +
                              "mip-green-16.png\" ] range [ 50 ] } }\n"
                              "  geometry IndexedFaceSet { coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] }\n"
                              "    texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } coordIndex [ 0 1 2 3 -1 ] } }\n";
    ASSERT_TRUE(load(world));
    auto* node = named<GvImageTextureMipmapLOD>(L"MIP");
    ASSERT_NE(node, nullptr);
    // Near: level 0 first, whole; then level 1 added as a finer level.
    framesUntil(*node, 10.0f, 0);
    framesUntil(*node, 10.0f, 1);
    ASSERT_EQ(node->currentLevel(), 1);
    EXPECT_EQ(node->levelMode(), GvImageTextureMipmapLOD::kLevelAddFiner);
    EXPECT_EQ(shown(*node), (std::pair<uint32_t, uint32_t>{16, 5}));
    // Far: the finest level goes and the 8 x 8 chain below it stays.
    framesUntil(*node, 100.0f, 0);
    ASSERT_EQ(node->currentLevel(), 0);
    EXPECT_EQ(node->levelMode(), GvImageTextureMipmapLOD::kLevelDropFinest);
    EXPECT_EQ(shown(*node), (std::pair<uint32_t, uint32_t>{8, 4}));
}

}  // namespace
