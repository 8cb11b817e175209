// The Direct3D 9 texture objects over the recording device: validity, tiles, binding on the stages and
// the memory figures.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9CubeTexture.h"
#include "device/dx9/GDX9TiledTexture.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GTextureParams.h"
#include "traversal/GTextureMemoryStatistics.h"

#include <gtest/gtest.h>

namespace {

class Dx9Textures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.initialized); }
    IDirect3DDevice9& device() { return *s.state->d3dDevice(); }

    Dx9StateOnDevice s;
};

TEST_F(Dx9Textures, ValidOnlyWhileItHoldsADeviceTexture)
{
    GDX9Texture texture;
    EXPECT_FALSE(texture.isValid());
    EXPECT_EQ(texture.getLevelCount(), 0);
    EXPECT_EQ(texture.setLOD(1), 0);
    IDirect3DTexture9* made = nullptr;
    ASSERT_EQ(device().CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr), D3D_OK);
    ASSERT_TRUE(texture.setDeviceTexture(made, D3DPOOL_MANAGED));
    // Handing over the texture already held keeps it even after the caller lets its own reference go.
    ASSERT_TRUE(texture.setDeviceTexture(made, D3DPOOL_MANAGED));
    made->Release();
    EXPECT_TRUE(texture.isValid());
    EXPECT_EQ(texture.getLevelCount(), 2);
    texture.releaseDeviceTexture();
    EXPECT_FALSE(texture.isValid());
}

TEST_F(Dx9Textures, TilesSpanTheirPartOfTheImageAndBindByIndex)
{
    GDX9TiledTexture tiled;
    tiled.setImageSize(3000, 1000, 2048, 2048);
    IDirect3DTexture9* first = nullptr;
    ASSERT_EQ(device().CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &first, nullptr), D3D_OK);
    tiled.addTile(first, {0, 0, 2048, 1000});
    tiled.addTile(first, {2048, 0, 3000, 1000});
    first->Release();
    EXPECT_EQ(tiled.tilesAcross, 2);
    EXPECT_EQ(tiled.tilesDown, 1);
    Point3<float> lower, upper;
    ASSERT_TRUE(tiled.getTileCoordinates(1, lower, upper));
    EXPECT_FLOAT_EQ(lower.x, 2048.0f / 3000.0f);
    EXPECT_FLOAT_EQ(upper.x, 1.0f);
    EXPECT_FLOAT_EQ(lower.y, 0.0f);
    EXPECT_FLOAT_EQ(upper.y, 1.0f);
    EXPECT_FALSE(tiled.getTileCoordinates(2, lower, upper));

    s.clearLog();
    s.state->frameNumber = 7;
    EXPECT_TRUE(s.state->bindTextureTile(tiled, 1));
    EXPECT_TRUE(s.state->bindTextureTile(tiled, 2));
    EXPECT_EQ(s.calls("SetTexture"), (std::vector<std::string>{"stage=0, texture=1", "stage=0, texture=0"}));
    EXPECT_EQ(tiled.lastUsedFrame, 7);
    EXPECT_NE(tiled.flags & GTexture::kBoundThisFrame, 0u);
    s.state->forgetBoundTexture(&tiled);
    GTextureHandle bound;
    EXPECT_TRUE(s.state->boundTexture(bound, 0).isEmpty());
}

TEST_F(Dx9Textures, BindingSkipsInvalidTexturesAndUnbindsForNone)
{
    auto* texture = new GDX9Texture;
    GTextureHandle handle(texture);
    s.clearLog();
    EXPECT_FALSE(s.state->bindTexture(handle));
    EXPECT_TRUE(s.calls("SetTexture").empty());
    IDirect3DTexture9* made = nullptr;
    ASSERT_EQ(device().CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &made, nullptr), D3D_OK);
    texture->setDeviceTexture(made, D3DPOOL_MANAGED);
    made->Release();
    EXPECT_TRUE(s.state->bindTexture(handle));
    GTextureHandle none;
    EXPECT_FALSE(s.state->bindTexture(none));
    EXPECT_FALSE(s.state->bindTexture(none));
    EXPECT_EQ(s.calls("SetTexture"), (std::vector<std::string>{"stage=0, texture=1", "stage=0, texture=0"}));
    handle.release();
    delete texture;
}

// A texture node's filter words stand on its stage while it is bound; the next texture without words
// gets the state's filters back.
TEST_F(Dx9Textures, FilterWordsOfATextureApplyAtItsBindAndGiveWayAfter)
{
    struct Case {
        int32_t minFilter;
        int32_t magFilter;
        int32_t mipFilter;
        uint32_t min;
        uint32_t mag;
        uint32_t mip;
    };
    constexpr uint32_t kNone = 0;
    constexpr uint32_t kPoint = 1;
    constexpr uint32_t kLinear = 2;
    const Case cases[] = {
        {1, 1, 0, kPoint, kPoint, kNone},
        {2, 1, 1, kLinear, kPoint, kPoint},
        {1, 2, 2, kPoint, kLinear, kLinear},
        // No filter is not a minifying or magnifying filter; the quad filters are drawn linear.
        {0, 6, 2, kPoint, kLinear, kLinear},
    };
    s.state->setTextureFilter(true, true, 1.0f);
    GTextureHandle handle;
    auto sampler = [&](D3DSAMPLERSTATETYPE type) {
        uint32_t value = 99;
        device().GetSamplerState(0, type, &value);
        return value;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minFilter << " " << c.magFilter << " " << c.mipFilter);
        GTextureParams params;
        params.minFilter = c.minFilter;
        params.magFilter = c.magFilter;
        params.mipFilter = c.mipFilter;
        s.state->applyTextureParams(handle, params);
        EXPECT_EQ(sampler(D3DSAMP_MINFILTER), c.min);
        EXPECT_EQ(sampler(D3DSAMP_MAGFILTER), c.mag);
        EXPECT_EQ(sampler(D3DSAMP_MIPFILTER), c.mip);

        s.state->setTextureWrap(true, true);
        EXPECT_EQ(sampler(D3DSAMP_MINFILTER), kLinear);
        EXPECT_EQ(sampler(D3DSAMP_MAGFILTER), kLinear);
        EXPECT_NE(sampler(D3DSAMP_MIPFILTER), kNone);
    }
}

TEST_F(Dx9Textures, MemoryFiguresFollowTheResourceType)
{
    struct Case {
        const char* name;
        D3DRESOURCETYPE type;
        uint32_t levels;
        int32_t frame;
        uint32_t bytes;
    };
    for (const Case& c : {Case{"cube 256, one level", D3DRTYPE_CUBETEXTURE, 1, 5, 6 * 262144},
                          Case{"volume 64, two levels", D3DRTYPE_VOLUMETEXTURE, 2, 0, 1048576 + 262144},
                          Case{"2D 64, full chain", D3DRTYPE_TEXTURE, 7, 9, 21844}}) {
        SCOPED_TRACE(c.name);
        IDirect3DBaseTexture9* made = nullptr;
        if (c.type == D3DRTYPE_CUBETEXTURE) {
            IDirect3DCubeTexture9* cube = nullptr;
            ASSERT_EQ(device().CreateCubeTexture(256, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
                      D3D_OK);
            made = cube;
        } else if (c.type == D3DRTYPE_VOLUMETEXTURE) {
            IDirect3DVolumeTexture9* volume = nullptr;
            ASSERT_EQ(device().CreateVolumeTexture(64, 64, 64, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume,
                                                   nullptr),
                      D3D_OK);
            made = volume;
        } else {
            IDirect3DTexture9* plain = nullptr;
            ASSERT_EQ(device().CreateTexture(64, 64, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr),
                      D3D_OK);
            made = plain;
        }
        GDX9CubeTexture texture;
        texture.setDeviceTexture(made, D3DPOOL_MANAGED);
        made->Release();
        texture.lastUsedFrame = c.frame;
        GTextureMemoryStatistics statistics;
        EXPECT_EQ(texture.addMemoryStatistics(&statistics), static_cast<int32_t>(c.bytes));
        EXPECT_EQ(statistics.textureCount, 1u);
        EXPECT_EQ(statistics.totalBytes, c.bytes);
        EXPECT_EQ(statistics.poolBytes[D3DPOOL_MANAGED], c.bytes);
        EXPECT_EQ(statistics.poolBytes[D3DPOOL_DEFAULT], 0u);
        // A zero stamp is counted without moving the span.
        EXPECT_EQ(statistics.newestFrame, static_cast<uint32_t>(c.frame));
        EXPECT_EQ(statistics.oldestFrame, c.frame == 0 ? UINT32_MAX : static_cast<uint32_t>(c.frame));
    }
    GDX9Texture empty;
    GTextureMemoryStatistics statistics;
    EXPECT_EQ(empty.addMemoryStatistics(&statistics), 0);
    EXPECT_EQ(statistics.textureCount, 0u);
}

}  // namespace
