// TiledImageTexture on Direct3D 9: an image past the tile size becomes a grid of textures, a Bitmap draws one
// clamped quad per tile, and an image too large for the tiles' budget is refused while the world goes on.

#include "device/dx9/GDX9Texture.h"
#include "io/GFile.h"
#include "nodes/texturing/GvTiledImageTexture.h"
#include "platform/d3d9/D3D9Recording.h"
#include "support/TempFolder.h"
#include "support/WorldPlayer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kTextureData = TELVORA_TEST_DATA "/texturing/";

class Dx9TiledTexture : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        addAllowedLocalRoot(utf8ToStdWide(kTextureData).c_str());
        addAllowedLocalRoot(utf8ToStdWide(folder.path()).c_str());
        player->setReporter(&reporter);
        ASSERT_TRUE(createDevice(64, 48, GPlayer::kDeviceDirect3D9));
    }
    void TearDown() override
    {
        WorldPlayer::TearDown();
        resetAllowedLocalRoots();
    }

    // The world of a tiled picture on a bitmap, read as from a file in folder; frames until its texture loaded.
    GvTiledImageTexture* show(const std::string& folderPath, const std::string& picture, const std::string& tile)
    {
        const std::string world = "Viewpoint { position 0 0 5 }\n"
                                  "Shape { appearance Appearance { texture DEF TILED TiledImageTexture { url \"" +
                                  folderPath + picture + "\" maxTileSize " + tile +
                                  " } } geometry Bitmap { pixelMetric FALSE } }\n";
        const std::wstring source = utf8ToStdWide(folderPath + "world.wrl");
        EXPECT_TRUE(load(world, source.c_str()));
        auto* texture = named<GvTiledImageTexture>(L"TILED");
        for (int32_t i = 0; i < 20 && texture != nullptr && !texture->isLoaded.getValue(); ++i)
            EXPECT_TRUE(frames());
        return texture;
    }

    D3D9RecordingScope scope{D3D9Description{}};
    testsupport::TempFolder folder{"telvora-tiled"};
};

TEST_F(Dx9TiledTexture, AWideImageMakesTilesAndTheBitmapDrawsOneClampedQuadEach)
{
    const struct {
        const char* tile;
        int32_t tiles;
        float tileWidth;
    } cases[] = {
        {"1024 1024", 3, 1024.0f},
        // Sides below 32 are not read: the device's largest texture sets the tiles alone.
        {"16 16", 1, 3000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tile);
        scope.log().clear();
        GvTiledImageTexture* texture = show(kTextureData, "bands-3000.png", c.tile);
        ASSERT_NE(texture, nullptr);
        ASSERT_TRUE(texture->isLoaded.getValue());
        EXPECT_EQ(texture->size.getValue().x, 3000.0f);
        EXPECT_EQ(texture->size.getValue().y, 1000.0f);
        EXPECT_EQ(texture->tileSize.getValue().x, c.tileWidth);
        EXPECT_EQ(texture->tileSize.getValue().y, 1000.0f);
        EXPECT_FLOAT_EQ(texture->aspect.getValue(), 3.0f);
        // Other geometry draws the whole picture as one texture.
        auto* whole = dynamic_cast<GDX9Texture*>(texture->handle.texture());
        ASSERT_NE(whole, nullptr);
        EXPECT_NE(whole->deviceTexture(), nullptr);
        const size_t before = scope.log().calls().size();
        ASSERT_TRUE(frames());
        const auto calls = scope.log().calls();
        EXPECT_EQ(std::count_if(calls.begin() + std::ptrdiff_t(before), calls.end(),
                                [](const D3D9LoggedCall& call) { return call.name == "DrawPrimitiveUP"; }),
                  c.tiles);
        // Clamped in both directions (D3DTADDRESS_CLAMP, 3) for the tiles; sent once while the state keeps it.
        for (const char* state : &c == &cases[0] ? std::vector<const char*>{"type=1, value=0x3", "type=2, value=0x3"}
                                                 : std::vector<const char*>{})
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const D3D9LoggedCall& call) {
                return call.name == "SetSamplerState" && call.arguments.find(state) != std::string::npos;
            })) << state;
    }
}

// A PNG whose header claims width x height RGB pixels, with one compressed empty row.
void writeClaimingPng(const std::string& path, uint32_t width, uint32_t height)
{
    const auto big = [](std::string& out, uint32_t value) {
        for (int32_t shift : {24, 16, 8, 0})
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    const auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        big(out, static_cast<uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        big(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string header;
    big(header, width);
    big(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    const std::string row(1 + 3 * 64, '\0');
    std::vector<Bytef> packed(compressBound(uLong(row.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(row.data()), uLong(row.size()));
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    chunk(png, "IEND", "");
    std::ofstream(path, std::ios::binary) << png;
}

TEST_F(Dx9TiledTexture, AHugeHeaderIsRefusedAndTheWorldGoesOnDrawing)
{
    writeClaimingPng(folder.file("huge.png"), 100000, 100000);
    GvTiledImageTexture* texture = show(folder.path() + "/", "huge.png", "1024 1024");
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(texture->isLoaded.getValue());
    EXPECT_TRUE(anyText(reporter.errors(), L"refused: its header claims 100000 x 100000 pixels"))
        << reporter.all();
    EXPECT_TRUE(frames());
}

}  // namespace
