// DDS files loaded as textures on Mesa's off-screen renderer and read back from GL, bottom row first.
#include "device/opengl/GglTexture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/GFile.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/GlTestContext.h"
#include "platform/win32/CodePage.h"
#include "support/DdsFixtures.h"
#include "support/TempFolder.h"
#include "traversal/GTextureHandle.h"

using namespace ddstest;

namespace {

constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kBlue565 = 0x001F;
constexpr uint16_t kGreen565 = 0x07E0;

struct DdsTextureFixture : ::testing::Test {
    GlTestContext context{16, 16};
    std::unique_ptr<GglRenderState> state;
    testsupport::TempFolder folder{"telvora-dds"};

    void SetUp() override
    {
        ASSERT_TRUE(context.isReady());
        state = std::make_unique<GglRenderState>();
        ASSERT_TRUE(state->openglComplete);
        state->backBufferWidth = state->viewportWidth = 16;
        state->backBufferHeight = state->viewportHeight = 16;
        ASSERT_TRUE(state->initCapabilities());
        addAllowedLocalRoot(utf8ToStdWide(folder.path()).c_str());
    }
    void TearDown() override { resetAllowedLocalRoots(); }

    // Writes the file and loads it through the render state; the texture or null.
    GglTexture* load(GTextureHandle& handle, const std::string& name, const Bytes& bytes, uint32_t creation = 0)
    {
        writeFile(name, bytes);
        const std::wstring url = utf8ToStdWide(name);
        if (!state->loadTexture(handle, url.c_str(), folder.wide(name).c_str(), GglTexture::kFileTypeDds, 0, nullptr,
                                creation, 0))
            return nullptr;
        return static_cast<GglTexture*>(handle.texture());
    }
    void writeFile(const std::string& name, const Bytes& bytes)
    {
        std::FILE* file = std::fopen(folder.file(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    std::vector<uint8_t> readBack(GLenum target, int32_t level, int32_t width, int32_t height)
    {
        std::vector<uint8_t> back(static_cast<size_t>(width) * height * 4);
        state->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        state->glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        return back;
    }
};

TEST_F(DdsTextureFixture, Dxt1WithAFullMipChainLoadsTheRightWayUp)
{
    ASSERT_TRUE(state->hasS3tc);
    // 4 x 8: the top block red, the bottom block blue; then 2 x 4, 1 x 2 and 1 x 1 levels in green.
    DdsFixture fixture;
    fixture.width = 4;
    fixture.height = 8;
    fixture.levels = 4;
    fixture.pixelFormat = formatRecord(kPixelDXT1);
    appendSolidDxt1(fixture.payload, kRed565);
    appendSolidDxt1(fixture.payload, kBlue565);
    for (int32_t level = 1; level < 4; ++level)
        appendSolidDxt1(fixture.payload, kGreen565);
    GTextureHandle handle;
    GglTexture* texture = load(handle, "a.dds", makeDds(fixture));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->usedWidth, 4);
    EXPECT_EQ(texture->usedHeight, 8);
    EXPECT_TRUE(texture->hasFlag(GglTexture::kMipmapped));
    EXPECT_FALSE(texture->hasFlag(GglTexture::kHasAlpha));
    EXPECT_FALSE(texture->isFlipped());
    const std::vector<uint8_t> base = readBack(GL_TEXTURE_2D, 0, 4, 8);
    EXPECT_EQ(base[0], 0);  // the first row in memory is the bottom of the picture: blue
    EXPECT_EQ(base[2], 255);
    EXPECT_EQ(base[7 * 16], 255);  // the top row red
    const std::vector<uint8_t> last = readBack(GL_TEXTURE_2D, 3, 1, 1);
    EXPECT_EQ(last[1], 255);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The flip request keeps the file's row order.
    GTextureHandle unflipped;
    ASSERT_NE(load(unflipped, "b.dds", makeDds(fixture), GglTexture::kCreateFlip), nullptr);
    EXPECT_EQ(readBack(GL_TEXTURE_2D, 0, 4, 8)[0], 255);
}

TEST_F(DdsTextureFixture, Dxt5CarriesItsAlpha)
{
    DdsFixture fixture;
    fixture.width = 4;
    fixture.height = 8;
    fixture.pixelFormat = formatRecord(kPixelDXT5);
    appendSolidDxt5(fixture.payload, 0x80, kGreen565);
    appendSolidDxt5(fixture.payload, 0xFF, kBlue565);
    GTextureHandle handle;
    GglTexture* texture = load(handle, "five.dds", makeDds(fixture));
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->hasFlag(GglTexture::kHasAlpha));
    const std::vector<uint8_t> back = readBack(GL_TEXTURE_2D, 0, 4, 8);
    EXPECT_EQ(back[2], 255);  // bottom: opaque blue
    EXPECT_EQ(back[3], 255);
    EXPECT_EQ(back[7 * 16 + 1], 255);  // top: half-transparent green
    EXPECT_EQ(back[7 * 16 + 3], 0x80);
}

TEST_F(DdsTextureFixture, UncompressedArgbAndCubeMaps)
{
    // 2 x 2 A8R8G8B8, top row red and green, bottom row blue and white (bytes blue, green, red, alpha).
    DdsFixture fixture;
    fixture.width = 2;
    fixture.height = 2;
    fixture.pixelFormat = formatRecord(kPixelA8R8G8B8);
    fixture.payload = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 128};
    GTextureHandle handle;
    GglTexture* texture = load(handle, "argb.dds", makeDds(fixture));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readBack(GL_TEXTURE_2D, 0, 2, 2),
              (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 128, 255, 0, 0, 255, 0, 255, 0, 255}));

    DdsFixture cube;
    cube.width = 2;
    cube.height = 2;
    cube.pixelFormat = formatRecord(kPixelA8R8G8B8);
    cube.caps2 = 0x200 | 0xFC00;
    for (uint8_t face = 0; face < 6; ++face)
        for (int32_t pixel = 0; pixel < 4; ++pixel)
            cube.payload.insert(cube.payload.end(),
                                {static_cast<uint8_t>(10 * face), static_cast<uint8_t>(pixel), 7, 255});
    GTextureHandle cubeHandle;
    GglTexture* cubeTexture = load(cubeHandle, "cube.dds", makeDds(cube));
    ASSERT_NE(cubeTexture, nullptr);
    EXPECT_EQ(cubeTexture->target, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(cubeTexture->textureKind, GglTexture::kKindCube);
    for (int32_t face = 0; face < 6; ++face) {
        const std::vector<uint8_t> back = readBack(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 2, 2);
        EXPECT_EQ(back[2], 10 * face) << face;  // blue of the face
        EXPECT_EQ(back[1], 0) << face;          // faces keep the file's first row first
        EXPECT_EQ(back[13], 3) << face;
    }
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DdsTextureFixture, VolumeFilesBecomeThreeDimensionalTextures)
{
    DdsFixture fixture;
    fixture.width = 1;
    fixture.height = 2;
    fixture.depth = 2;
    fixture.caps2 = 0x200000;
    fixture.pixelFormat = formatRecord(kPixelA8R8G8B8);
    // Slice 0: rows 1 and 2 in blue; slice 1: rows 3 and 4 (bytes blue, green, red, alpha).
    fixture.payload = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255};
    GTextureHandle handle;
    GglTexture* texture = load(handle, "volume.dds", makeDds(fixture));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->target, static_cast<GLenum>(GL_TEXTURE_3D));
    EXPECT_EQ(texture->textureKind, GglTexture::kKind3D);
    std::vector<uint8_t> back(16);
    state->glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    // Each slice is flipped on its own; the slices keep their order.
    EXPECT_EQ(back[2], 2);
    EXPECT_EQ(back[6], 1);
    EXPECT_EQ(back[10], 4);
    EXPECT_EQ(back[14], 3);
}

TEST_F(DdsTextureFixture, FilesThatClaimMoreThanTheyHoldFailTheLoad)
{
    DdsFixture fixture;
    fixture.width = 64;
    fixture.height = 64;
    fixture.levels = 7;
    fixture.pixelFormat = formatRecord(kPixelDXT1);
    fixture.payload.resize(100);
    GTextureHandle handle;
    EXPECT_EQ(load(handle, "short.dds", makeDds(fixture)), nullptr);
    ASSERT_FALSE(handle.isEmpty());
    auto* texture = static_cast<GglTexture*>(handle.texture());
    EXPECT_TRUE(texture->hasFlag(GglTexture::kLoadFailed));
    EXPECT_FALSE(texture->isValid());

    // Files outside the allowed folders are never opened.
    resetAllowedLocalRoots();
    fixture.payload.resize(2744);
    GTextureHandle outside;
    EXPECT_EQ(load(outside, "full.dds", makeDds(fixture)), nullptr);
}

// Files of other types are decoded into a passing image buffer when the caller has none.
TEST_F(DdsTextureFixture, OtherFilesAreDecodedWhenNoImageIsGiven)
{
    const std::string ppm = "P6\n1 1\n255\n\x10\x20\x30";
    writeFile("a.ppm", Bytes(ppm.begin(), ppm.end()));
    GTextureHandle handle;
    ASSERT_TRUE(state->loadTexture(handle, L"a.ppm", folder.wide("a.ppm").c_str(), 39, 0, nullptr, 0, 0));
    const std::vector<uint8_t> back = readBack(GL_TEXTURE_2D, 0, 1, 1);
    EXPECT_EQ(back[0], 0x10);
    EXPECT_EQ(back[2], 0x30);
    GTextureHandle missing;
    EXPECT_FALSE(state->loadTexture(missing, L"b.ppm", folder.wide("b.ppm").c_str(), 39, 0, nullptr, 0, 0));
}

}  // namespace
