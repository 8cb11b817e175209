// Textures of the Direct3D 9 render state made from decoded images, shared by URL and purged, over the
// recording device.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9Texture.h"
#include "io/GFile.h"
#include "media/image/GImageBuffer.h"
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A device whose caps say what the case needs, with the compressed formats offered as textures.
D3D9Description deviceWith(bool powerOfTwo, uint32_t maxSize)
{
    D3D9Description description;
    description.caps.MaxTextureWidth = description.caps.MaxTextureHeight = maxSize;
    if (powerOfTwo)
        description.caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    else
        description.caps.TextureCaps &= ~(D3DPTEXTURECAPS_POW2 | 0x100u);
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5})
        description.formats.push_back({format, 0, D3DRTYPE_TEXTURE});
    return description;
}

void fill(GImageBuffer& image, int32_t format, int32_t width, int32_t height, uint8_t value)
{
    ASSERT_GE(image.allocate(format, width, height), 0);
    std::memset(image.pixels, value, static_cast<size_t>(image.byteSize));
}

struct Made {
    uint32_t width, height, levels;
    D3DFORMAT format;
};

Made madeOf(const GTextureHandle& handle)
{
    auto* texture = static_cast<GDX9Texture*>(handle.texture());
    auto* d3d = static_cast<IDirect3DTexture9*>(texture->deviceTexture());
    D3DSURFACE_DESC desc{};
    d3d->GetLevelDesc(0, &desc);
    return {desc.Width, desc.Height, d3d->GetLevelCount(), desc.Format};
}

TEST(Dx9TextureCreation, SizesFollowThePowerOfTwoRules)
{
    struct Case {
        const char* name;
        bool powerOfTwo;
        uint32_t creation;
        uint32_t width, height;
        bool exactFlag;
    };
    for (const Case& c : {Case{"rounded and scaled", true, 0, 512, 256, false},
                          Case{"kept by request", false, 0x400, 300, 200, true}}) {
        SCOPED_TRACE(c.name);
        Dx9StateOnDevice s(deviceWith(c.powerOfTwo, 2048));
        ASSERT_TRUE(s.initialized);
        GImageBuffer image;
        fill(image, kPixelRGB, 300, 200, 0x80);
        GTextureHandle handle;
        ASSERT_TRUE(s.state->createTexture(handle, &image, c.creation, 0));
        const Made made = madeOf(handle);
        EXPECT_EQ(made.width, c.width);
        EXPECT_EQ(made.height, c.height);
        EXPECT_EQ((handle.texture()->flags & GTexture::kPadded) != 0, c.exactFlag);
        if (c.exactFlag) {
            EXPECT_EQ(made.levels, 1u);
        }
        EXPECT_TRUE(handle.isValid());
    }
}

// Compression is tried for sides in fours only; pixels the device cannot compress go up uncompressed.
TEST(Dx9TextureCreation, CompressionNeedsSidesInFours)
{
    Dx9StateOnDevice s(deviceWith(false, 2048));
    ASSERT_TRUE(s.initialized);
    s.state->setTextureCompression(true);
    const std::string dxt5 = "format=" + std::to_string(D3DFMT_DXT5);
    struct Case {
        int32_t size;
        bool triesDxt5;
    };
    for (const Case& c : {Case{64, true}, Case{66, false}}) {
        s.clearLog();
        GImageBuffer image;
        fill(image, kPixelRGBA, c.size, c.size, 0x40);
        GTextureHandle handle;
        ASSERT_TRUE(s.state->createTexture(handle, &image, 0, 0)) << c.size;
        bool tried = false;
        for (const std::string& call : s.calls("CreateTexture"))
            tried = tried || call.find(dxt5) != std::string::npos;
        EXPECT_EQ(tried, c.triesDxt5) << c.size;
        const D3DFORMAT format = madeOf(handle).format;
        EXPECT_TRUE(format == D3DFMT_DXT5 || (format == D3DFMT_A8R8G8B8)) << c.size;
        if (!c.triesDxt5) {
            EXPECT_EQ(format, D3DFMT_A8R8G8B8);
        }
    }
}

// What the texture tells its node of its pixels, which decides whether the node's shape blends.
TEST(Dx9TextureCreation, TexturesTellAlphaAndGreyFromTheirImage)
{
    struct Case {
        int32_t format;
        bool alpha, grey;
    };
    Dx9StateOnDevice s;
    ASSERT_TRUE(s.initialized);
    for (const Case& c : {Case{kPixelRGB, false, false}, Case{kPixelRGBA, true, false}, Case{kPixelGray, false, true}}) {
        SCOPED_TRACE(c.format);
        GImageBuffer image;
        fill(image, c.format, 8, 8, 0x80);
        GTextureHandle handle;
        ASSERT_TRUE(s.state->createTexture(handle, &image, 0, 0));
        EXPECT_EQ(handle.texture()->hasAlpha(), c.alpha);
        EXPECT_EQ(handle.texture()->isGrey(), c.grey);
    }
}

TEST(Dx9TextureCreation, ATransparentPaletteIndexMakesAnAlphaTestedTexture)
{
    Dx9StateOnDevice s;
    ASSERT_TRUE(s.initialized);
    GImageBuffer image;
    fill(image, kPixelPalette8, 8, 8, 1);
    image.pixels[0] = 0;
    ASSERT_GE(image.allocPalette(2), 0);
    image.setPaletteEntry(0, 0, 0, 0);
    image.setPaletteEntry(1, 255, 0, 0);
    image.hasColorKey = true;
    image.colorKeyIndex = 0;
    GTextureHandle handle;
    ASSERT_TRUE(s.state->createTexture(handle, &image, 0, 0));
    EXPECT_NE(handle.texture()->flags & 0x08u, 0u);
    EXPECT_EQ(madeOf(handle).format, D3DFMT_A8R8G8B8);
}

TEST(Dx9TextureCreation, OneUrlIsSharedAndPersistentTexturesOutliveAThousandFrames)
{
    Dx9StateOnDevice s;
    ASSERT_TRUE(s.initialized);
    GImageBuffer image;
    fill(image, kPixelRGB, 4, 4, 0x10);
    GTextureHandle first;
    GTextureHandle second;
    ASSERT_TRUE(s.state->loadTexture(first, L"http://a/b.png", nullptr, 0, 0, &image, 0x2000000, 0));
    ASSERT_TRUE(s.state->loadTexture(second, L"http://a/b.png", nullptr, 0, 0, nullptr, 0x2000000, 0));
    EXPECT_EQ(first.texture(), second.texture());
    EXPECT_EQ(first.texture()->refCount, 2);
    EXPECT_EQ(s.state->textureCount(), 1);
    GTextureHandle blank;
    ASSERT_TRUE(s.state->newTexture(blank));
    EXPECT_FALSE(blank.isValid());
    EXPECT_EQ(s.state->textureCount(), 2);
    blank.release();

    // Unreferenced, the persistent texture stays while it was used within the last 1000 frames.
    first.texture()->lastUsedFrame = 1;
    first.release();
    second.release();
    s.state->frameNumber = 1000;
    s.state->purgeTextures();
    EXPECT_EQ(s.state->textureCount(), 1);
    s.state->frameNumber = 1001;
    s.state->purgeTextures();
    EXPECT_EQ(s.state->textureCount(), 0);
}

TEST(Dx9TextureCreation, RowsShorterThanTheImageClaimsAreRefused)
{
    Dx9StateOnDevice s;
    ASSERT_TRUE(s.initialized);
    GImageBuffer image;
    fill(image, kPixelRGBA, 8, 8, 0x10);
    image.byteSize = image.pitch * 4;  // a buffer that holds half the rows it claims
    GTextureHandle handle;
    EXPECT_FALSE(s.state->createTexture(handle, &image, 0, 0));
    EXPECT_NE(handle.texture()->flags & 0x02u, 0u);
}

}  // namespace

namespace {

// Files D3DX reads: a DDS cube map keeps its rows as stored, a TGA is turned over unless the creation flags
// turn it back.
TEST(Dx9TextureCreation, D3dxFilesTakeTheirKindAndOrientation)
{
    Dx9StateOnDevice s;
    ASSERT_TRUE(s.initialized);
    const std::string folder = std::string(TELVORA_TEST_DATA) + "/fuzz/D3dxImageFiles/";
    // Files are read only below the allowed folders.
    const std::wstring root(folder.begin(), folder.end());
    addAllowedLocalRoot(root.c_str());
    struct Case {
        const char* file;
        int32_t type;
        uint32_t creation;
        int16_t kind;
        bool flipped;
    };
    for (const Case& c : {Case{"cube-argb-4x4-3-levels.dds", 42, 0, 5, false}, Case{"rgb-2x2.tga", 38, 0, 3, true},
                          Case{"rgb-2x2.tga", 38, 0x10, 3, false}}) {
        SCOPED_TRACE(c.file);
        const std::string path = folder + c.file;
        const std::wstring wide(path.begin(), path.end());
        GTextureHandle handle;
        ASSERT_TRUE(s.state->loadTexture(handle, wide.c_str(), wide.c_str(), c.type, 0, nullptr, c.creation, 0));
        EXPECT_EQ(handle.texture()->textureKind, c.kind);
        EXPECT_EQ(handle.texture()->isFlipped(), c.flipped);
        EXPECT_TRUE(handle.isValid());
        // Released, it is read from its file again.
        handle.texture()->releaseDeviceTexture();
        EXPECT_TRUE(s.state->restoreTexture(handle));
        EXPECT_TRUE(handle.isValid());
    }
    resetAllowedLocalRoots();
    GTextureHandle refused;
    const std::string path = folder + "rgb-2x2.tga";
    const std::wstring wide(path.begin(), path.end());
    EXPECT_FALSE(s.state->loadTexture(refused, wide.c_str(), wide.c_str(), 38, 0, nullptr, 0x40, 0));
}

}  // namespace
