// Textures of the OpenGL render state on Mesa's off-screen renderer: upload sizing, padding, mip-maps,
// the texture list and its release policies, and framebuffer render targets, read back from GL.
#include "device/opengl/GglTexture.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglRttTexture.h"
#include "device/opengl/GglRttTextureFBO.h"
#include "device/opengl/GlTestContext.h"
#include "media/image/GImageBuffer.h"
#include "platform/ddraw/DirectDraw.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GTexturePostProcess.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

struct TextureFixture : ::testing::Test {
    GlTestContext context{kWidth, kHeight};
    std::unique_ptr<GglRenderState> state;

    void SetUp() override
    {
        ASSERT_TRUE(context.isReady());
        state = std::make_unique<GglRenderState>();
        ASSERT_TRUE(state->openglComplete);
        state->backBufferWidth = state->viewportWidth = kWidth;
        state->backBufferHeight = state->viewportHeight = kHeight;
        ASSERT_TRUE(state->initCapabilities());
        // Mesa takes any size: force the power-of-two rules, with a current maximum of 1024.
        state->textureOptions.powerOfTwo = state->textureOptions.powerOfTwoMipmapped = true;
        state->setTextureSizeLimit(1024, 1024);
        ASSERT_EQ(state->textureOptions.maxWidth, 1024);
    }

    GLint level(GLenum name, GLint mip = 0)
    {
        GLint value = -1;
        state->glGetTexLevelParameteriv(GL_TEXTURE_2D, mip, name, &value);
        return value;
    }
    GLenum error() { return state->glGetError(); }
    static GglTexture* of(const GTextureHandle& handle) { return static_cast<GglTexture*>(handle.texture()); }
};

std::vector<uint8_t> rgb(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    return pixels;
}

TEST_F(TextureFixture, PowerOfTwoSizesRoundUpBelowTheThresholdAndScale)
{
    struct Case {
        int32_t width, height;
        uint32_t flags;
        bool square;
        int32_t wantWidth, wantHeight;
    };
    const Case cases[] = {
        {70, 300, 0, false, 128, 256},
        {70, 300, GglTexture::kCreateThreshold512, false, 128, 512},
        {64, 256, 0, true, 256, 256},
        {3000, 5, 0, false, 1024, 8},  // the current maximum caps the side, scaled down
    };
    for (const Case& c : cases) {
        state->textureOptions.squareOnly = c.square;
        const std::vector<uint8_t> pixels = rgb(c.width, c.height, 200, 100, 50);
        GTextureHandle handle;
        ASSERT_TRUE(state->createTextureFromData(handle, c.width, c.height, kPixelRGB, 3, pixels.data(),
                                                 c.flags | GglTexture::kCreateNoMipmaps, 0));
        const GglTexture* texture = of(handle);
        EXPECT_EQ(texture->allocatedWidth, c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(texture->allocatedHeight, c.wantHeight) << c.width << "x" << c.height;
        EXPECT_EQ(level(GL_TEXTURE_WIDTH), c.wantWidth);
        EXPECT_EQ(level(GL_TEXTURE_HEIGHT), c.wantHeight);
        EXPECT_FALSE(texture->isPadded());
        EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
        std::vector<uint8_t> back(static_cast<size_t>(c.wantWidth) * c.wantHeight * 3);
        state->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(back[back.size() - 3], 200);
        EXPECT_EQ(back[back.size() - 1], 50);
    }
}

TEST_F(TextureFixture, PadModeWritesTheImageAtTheCornerAndScalesCoordinates)
{
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelRGB, 300, 200), 0);
    for (int32_t i = 0; i < image.byteSize; i += 3)
        image.pixels[i] = 255;
    image.pixels[image.byteSize - 2] = 77;  // the last pixel, top right
    GTextureHandle handle;
    ASSERT_TRUE(state->createTexture(handle, &image, GglTexture::kCreatePad | GglTexture::kCreateNoMipmaps, 0));
    const GglTexture* texture = of(handle);
    EXPECT_EQ(texture->allocatedWidth, 512);
    EXPECT_EQ(texture->allocatedHeight, 256);
    EXPECT_EQ(texture->usedWidth, 300);
    EXPECT_EQ(texture->usedHeight, 200);
    EXPECT_TRUE(texture->isPadded());
    float u = 0.0f;
    float v = 0.0f;
    texture->usedScale(u, v);
    EXPECT_FLOAT_EQ(u, 300.0f / 512.0f);
    EXPECT_FLOAT_EQ(v, 200.0f / 256.0f);
    Matrix matrix;
    texture->textureMatrix(matrix);
    EXPECT_FLOAT_EQ(matrix.m[0][0], 300.0f / 512.0f);
    EXPECT_FLOAT_EQ(matrix.m[1][1], 200.0f / 256.0f);

    std::vector<uint8_t> back(512 * 256 * 3);
    state->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back[0], 255);
    EXPECT_EQ(back[(199 * 512 + 299) * 3 + 1], 77);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, PaddedPixelsBecomeARectangleTextureWhereTheDriverHasThem)
{
    ASSERT_TRUE(state->hasRectangleArb || state->hasRectangleNv);
    const std::vector<uint8_t> pixels = rgb(300, 200, 9, 8, 7);
    GTextureHandle handle;
    ASSERT_TRUE(state->createTextureFromData(handle, 300, 200, kPixelRGB, 3, pixels.data(), GglTexture::kCreatePad, 0));
    const GglTexture* texture = of(handle);
    EXPECT_TRUE(texture->isRectangle());
    EXPECT_FALSE(texture->isPadded());
    EXPECT_FALSE(texture->hasFlag(GglTexture::kMipmapped));
    EXPECT_EQ(texture->allocatedWidth, 300);
    float u = 0.0f;
    float v = 0.0f;
    texture->usedScale(u, v);
    EXPECT_FLOAT_EQ(u, 300.0f);
    EXPECT_FLOAT_EQ(v, 200.0f);
    EXPECT_FLOAT_EQ(texture->texelSize(), 1.0f);
    GLint width = 0;
    state->glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));

    // The same handle filled from an image goes back to a 2D texture.
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelRGB, 8, 8), 0);
    ASSERT_TRUE(state->createTexture(handle, &image, GglTexture::kCreateNoMipmaps, 0));
    EXPECT_EQ(of(handle)->target, static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(level(GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, NearestPowerOfTwoAndOwnMipmapChain)
{
    const int32_t cases[][2] = {{1, 1}, {3, 4}, {5, 4}, {6, 8}, {12, 16}, {100, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(GglRenderState::nearestPowerOfTwo(c[0]), c[1]) << c[0];

    GLuint name = 0;
    state->glGenTextures(1, &name);
    state->glBindTexture(GL_TEXTURE_2D, name);
    state->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::vector<uint8_t> pixels(6 * 3 * 4, 90);
    EXPECT_EQ(state->buildMipmaps(GL_RGBA, 6, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()), 0);
    EXPECT_EQ(level(GL_TEXTURE_WIDTH, 0), 8);
    EXPECT_EQ(level(GL_TEXTURE_HEIGHT, 0), 4);
    EXPECT_EQ(level(GL_TEXTURE_WIDTH, 3), 1);
    EXPECT_EQ(level(GL_TEXTURE_HEIGHT, 3), 1);
    GLint alignment = 0;
    state->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    EXPECT_EQ(state->buildMipmaps(GL_RGBA, 0, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()), 100901);
    EXPECT_EQ(state->buildMipmaps(GL_RGBA, 6, 3, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, pixels.data()), 100900);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
    state->glDeleteTextures(1, &name);
}

TEST_F(TextureFixture, MipmappedUploadIsCompleteAndSamples)
{
    state->setTextureFilter(true, true, 1.0f);
    const std::vector<uint8_t> pixels = rgb(70, 30, 0, 255, 0);
    GTextureHandle handle;
    ASSERT_TRUE(state->createTextureFromData(handle, 70, 30, kPixelRGB, 3, pixels.data(), 0, 0));
    EXPECT_TRUE(of(handle)->hasFlag(GglTexture::kMipmapped));
    EXPECT_EQ(level(GL_TEXTURE_WIDTH, 7), 1);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, UntranslatedFormatsFailWithoutTouchingGl)
{
    const uint8_t pixels[16] = {};
    for (const int32_t format : {0, 3, 4, 999}) {
        GTextureHandle handle;
        EXPECT_FALSE(state->createTextureFromData(handle, 2, 2, format, 4, pixels, 0, 0)) << format;
        ASSERT_NE(of(handle), nullptr);
        EXPECT_FALSE(handle.isValid());
        EXPECT_TRUE(of(handle)->hasFlag(GglTexture::kLoadFailed));
    }
    GLenum format = 0;
    GLint internal = 0;
    GLenum type = 0;
    bool alpha = false;
    // "DXT1" only where the driver decodes it.
    state->hasS3tc = false;
    EXPECT_FALSE(state->glFormatForPixelFormat(0x31545844, false, format, internal, type, alpha));
    state->hasS3tc = true;
    ASSERT_TRUE(state->glFormatForPixelFormat(0x31545844, false, format, internal, type, alpha));
    EXPECT_EQ(internal, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    state->hasS3tc = false;
    ASSERT_TRUE(state->glFormatForPixelFormat(kPixelRGB, false, format, internal, type, alpha));
    EXPECT_EQ(internal, GL_RGB);
    state->textures16Bit = true;
    ASSERT_TRUE(state->glFormatForPixelFormat(kPixelRGB, false, format, internal, type, alpha));
    EXPECT_EQ(internal, GL_RGB5);
    ASSERT_TRUE(state->glFormatForPixelFormat(kPixelBGRA, false, format, internal, type, alpha));
    EXPECT_EQ(format, static_cast<GLenum>(GL_BGRA));
    EXPECT_TRUE(alpha);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, ImageFillFlipsAndConvertsPalettes)
{
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelPalette8, 1, 2), 0);
    ASSERT_EQ(image.allocPalette(2), 0);
    image.setPaletteEntry(0, 255, 0, 0);
    image.setPaletteEntry(1, 0, 0, 255);
    image.pixels[0] = 0;  // bottom red
    image.pixels[1] = 1;  // top blue
    GTextureHandle handle;
    ASSERT_TRUE(state->createTexture(handle, &image, GglTexture::kCreateFlip | GglTexture::kCreateNoMipmaps, 0));
    EXPECT_EQ(image.format, kPixelRGB);
    uint8_t back[6] = {};
    state->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(back[2], 255);  // flipped: blue first
    EXPECT_EQ(back[3], 255);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, LoadTextureFindsTheSameUrlAndFlags)
{
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelRGB, 4, 4), 0);
    GTextureHandle first;
    GTextureHandle second;
    GTextureHandle other;
    ASSERT_TRUE(state->loadTexture(first, L"a.png", L"/tmp/a.png", 41, 0, &image, 0x100, 0));
    ASSERT_TRUE(state->loadTexture(second, L"a.png", L"/tmp/a.png", 41, 0, &image, 0x100, 0));
    EXPECT_EQ(first.texture(), second.texture());
    EXPECT_EQ(first.texture()->refCount, 2);
    ASSERT_TRUE(state->loadTexture(other, L"a.png", L"/tmp/a.png", 41, 0, &image, 0x200, 0));
    EXPECT_NE(other.texture(), first.texture());

    GTextureHandle found;
    EXPECT_TRUE(state->findTexture(found, L"/tmp/a.png", 0x200));
    EXPECT_EQ(found.texture(), other.texture());
    // Nothing decodes files yet: a load without an image fails and binds nothing.
    GTextureHandle missing;
    EXPECT_FALSE(state->loadTexture(missing, L"b.png", nullptr, 41, 0, nullptr, 0, 0));
    EXPECT_EQ(state->boundTextures[state->activeUnit], nullptr);
}

TEST_F(TextureFixture, PersistentTextureSurvivesPurgeForAThousandFrames)
{
    GImageBuffer image;
    ASSERT_EQ(image.allocate(kPixelRGB, 4, 4), 0);
    GTextureHandle handle;
    ASSERT_TRUE(state->loadTexture(handle, L"p.png", nullptr, 41, 0, &image, GglTexture::kCreatePersistent, 0));
    GTexture* texture = handle.texture();
    texture->lastUsedFrame = 10;
    handle.release();
    EXPECT_TRUE(texture->isValid());
    state->frameNumber = 10 + 999;
    state->purgeTextures();
    ASSERT_EQ(state->textureList, texture);
    state->frameNumber = 10 + 1000;
    state->purgeTextures();
    EXPECT_EQ(state->textureList, nullptr);
}

TEST_F(TextureFixture, MakeRoomPurgesThenReleasesOversizedThenHalvesTheLimit)
{
    auto load = [&](GTextureHandle& handle, const wchar_t* url, int32_t side) {
        GImageBuffer image;
        ASSERT_EQ(image.allocate(kPixelRGB, side, side), 0);
        ASSERT_TRUE(state->loadTexture(handle, url, nullptr, 41, 0, &image, 0, 0));
    };
    // Unreferenced textures are purged; held ones within the limit stay when the limit may not shrink.
    GTextureHandle big;
    GTextureHandle small;
    GTextureHandle loose;
    load(big, L"big.png", 256);
    load(small, L"small.png", 64);
    load(loose, L"loose.png", 8);
    GTexture* looseTexture = loose.texture();
    loose.release();
    state->mayShrinkTextures = false;
    EXPECT_FALSE(state->makeRoomForTexture(nullptr));
    for (GTexture* t = state->textureList; t != nullptr; t = t->next)
        EXPECT_NE(t, looseTexture);
    EXPECT_EQ(state->textureOptions.maxWidth, 1024);
    EXPECT_TRUE(big.isValid());

    // A wanted texture larger than any held one sets the halved limit; none held is over it.
    state->mayShrinkTextures = true;
    GglTexture wanted;
    wanted.allocatedWidth = 1024;
    wanted.allocatedHeight = 16;
    EXPECT_FALSE(state->makeRoomForTexture(&wanted));
    EXPECT_EQ(state->textureOptions.maxWidth, 512);
    EXPECT_EQ(state->textureOptions.maxHeight, 512);

    // The largest held texture halves the limit and goes; the smaller one keeps its GL object.
    EXPECT_TRUE(state->makeRoomForTexture(nullptr));
    EXPECT_EQ(state->textureOptions.maxWidth, 128);
    EXPECT_FALSE(big.isValid());
    EXPECT_TRUE(small.isValid());

    // Over the limit already: released without lowering it again.
    state->setTextureSizeLimit(32, 32);
    EXPECT_TRUE(state->makeRoomForTexture(nullptr));
    EXPECT_FALSE(small.isValid());
    EXPECT_EQ(state->textureOptions.maxWidth, 32);
}

// A driver with room for level-0 uploads of at most a number of texels: a larger one stores nothing and
// raises GL's out-of-memory flag, as a driver out of memory does. One at a time; it puts the state's entry
// points back when it goes.
class ScarceTextureMemory {
public:
    ScarceTextureMemory(GglRenderState& state, int64_t texels) : state_(state)
    {
        current() = this;
        room_ = texels;
        upload_ = state.glTexImage2D;
        error_ = state.glGetError;
        state.glTexImage2D = [](GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height,
                                GLint border, GLenum format, GLenum type, const void* pixels) {
            ScarceTextureMemory& scarce = *current();
            if (level == 0 && int64_t{width} * height > scarce.room_) {
                scarce.refused.push_back(width);
                scarce.outOfMemory_ = true;
                return;
            }
            scarce.upload_(target, level, internal, width, height, border, format, type, pixels);
        };
        state.glGetError = []() -> GLenum {
            ScarceTextureMemory& scarce = *current();
            if (std::exchange(scarce.outOfMemory_, false))
                return GL_OUT_OF_MEMORY;
            return scarce.error_();
        };
    }
    ~ScarceTextureMemory()
    {
        state_.glTexImage2D = upload_;
        state_.glGetError = error_;
        current() = nullptr;
    }
    ScarceTextureMemory(const ScarceTextureMemory&) = delete;
    ScarceTextureMemory& operator=(const ScarceTextureMemory&) = delete;

    // The widths of the uploads refused.
    std::vector<int32_t> refused;

private:
    static ScarceTextureMemory*& current()
    {
        static ScarceTextureMemory* scarce = nullptr;
        return scarce;
    }

    GglRenderState& state_;
    int64_t room_ = 0;
    bool outOfMemory_ = false;
    decltype(GOpenGLCalls::glTexImage2D) upload_ = nullptr;
    decltype(GOpenGLCalls::glGetError) error_ = nullptr;
};

// An upload the driver has no memory for makes room and tries again, the size limit halving until it fits;
// where the limit may not shrink, the texture fails instead of passing for made.
TEST_F(TextureFixture, AnUploadOutOfMemoryMakesRoomAndFitsOrFails)
{
    const std::vector<uint8_t> pixels = rgb(256, 256, 200, 0, 0);
    ScarceTextureMemory scarce(*state, 64 * 64);
    GTextureHandle fitted;
    ASSERT_TRUE(state->createTextureFromData(fitted, 256, 256, kPixelRGB, 3, pixels.data(), 0, 0));
    EXPECT_EQ(scarce.refused, (std::vector<int32_t>{256, 128}));
    EXPECT_TRUE(fitted.isValid());
    EXPECT_EQ(of(fitted)->allocatedWidth, 64);
    EXPECT_EQ(of(fitted)->usedWidth, 256);
    EXPECT_EQ(level(GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(state->textureOptions.maxWidth, 64);

    state->mayShrinkTextures = false;
    state->setTextureSizeLimit(1024, 1024);
    scarce.refused.clear();
    GTextureHandle refused;
    EXPECT_FALSE(state->createTextureFromData(refused, 256, 256, kPixelRGB, 3, pixels.data(), 0, 0));
    EXPECT_EQ(scarce.refused, std::vector<int32_t>{256});
    EXPECT_FALSE(refused.isValid());
    EXPECT_TRUE(fitted.isValid()) << "a texture within the limit stays";
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, ReleaseForReloadKeepsTheRecord)
{
    const std::vector<uint8_t> pixels = rgb(4, 4, 1, 2, 3);
    GTextureHandle handle;
    ASSERT_TRUE(state->createTextureFromData(handle, 4, 4, kPixelRGB, 3, pixels.data(), 0, 0));
    state->releaseAllTextures(true);
    EXPECT_FALSE(handle.isValid());
    EXPECT_TRUE(of(handle)->hasFlag(GglTexture::kReleasedForReload));
    EXPECT_FALSE(state->bindTexture(handle));
    state->checkTexture(handle);
    EXPECT_TRUE(handle.isEmpty());

    // A texture whose last handle went is no longer reported bound: GL dropped its name.
    GTextureHandle second;
    ASSERT_TRUE(state->createTextureFromData(second, 4, 4, kPixelRGB, 3, pixels.data(), 0, 0));
    second.release();
    GTextureHandle bound;
    state->boundTexture(bound, state->activeUnit);
    EXPECT_TRUE(bound.isEmpty());
}

TEST_F(TextureFixture, CopyToCubeFaceFillsTheFaceAndMipmapsOnceComplete)
{
    state->setTextureFilter(true, true, 1.0f);
    const std::vector<uint8_t> pixels = rgb(8, 8, 10, 20, 30);
    GTextureHandle source;
    ASSERT_TRUE(state->createTextureFromData(source, 8, 8, kPixelRGB, 3, pixels.data(), GglTexture::kCreateNoMipmaps, 0));
    GTextureHandle cube;
    ASSERT_TRUE(state->createRenderTargetTexture(cube, 8, 8, 0));
    EXPECT_TRUE(of(cube)->hasFlag(GglTexture::kMipmapped));
    EXPECT_EQ(state->copyTexture(source, cube, 2, 0, 0, 0), 1);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(state->copyTexture(source, cube, face, 0, 0, 0), 1);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
    state->glBindTexture(GL_TEXTURE_CUBE_MAP, of(cube)->glName);
    uint8_t back[8 * 8 * 3] = {};
    state->glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, 0, GL_RGB, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(back[0], 10);
    EXPECT_EQ(back[2], 30);
    GLint smallest = 0;
    state->glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 3, GL_TEXTURE_WIDTH, &smallest);
    EXPECT_EQ(smallest, 1);
    EXPECT_EQ(state->copyTexture(source, cube, 6, 0, 0, 0), 0);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, FramebufferRenderTargetReadsBackItsColour)
{
    GTextureHandle handle;
    GRenderTargetDescription description;
    description.handle = &handle;
    description.colorFormat = 21;
    description.depthFormat = 75;
    description.width = 32;
    description.height = 16;
    ASSERT_EQ(state->createRenderTarget(description), 1);
    auto* target = static_cast<GglRttTextureFBO*>(handle.texture());
    EXPECT_TRUE(target->isFlipped());
    EXPECT_NE(target->renderbuffer, 0u);

    GRenderTargets targets;
    targets.target = &handle;
    ASSERT_EQ(state->setRenderTargets(targets), 1);
    EXPECT_TRUE(state->renderTargetHasDepth);
    GLint stencil = 0;
    state->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                                 GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &stencil);
    EXPECT_EQ(static_cast<GLuint>(stencil), target->renderbuffer);
    state->glViewport(0, 0, 32, 16);
    state->glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    state->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(GlTestContext::pixel(31, 15), 0xFF00FF00u);
    state->restoreRenderTargets(targets);
    GLint bound = -1;
    state->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    state->bindTexture(target);
    std::vector<uint8_t> back(32 * 16 * 4);
    state->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 255);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, FramebufferTargetBeyondTheRenderbufferLimitKeepsItsImageSize)
{
    GLint limit = 0;
    state->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    ASSERT_GT(limit, 0);
    ASSERT_LT(limit, INT16_MAX);
    GTextureHandle handle;
    GRenderTargetDescription description;
    description.handle = &handle;
    description.colorFormat = kPixelRGB;
    description.width = limit + 1;
    description.height = 1;
    ASSERT_EQ(state->createRenderTarget(description), 1);
    EXPECT_EQ(handle.texture()->usedWidth, limit + 1);
    EXPECT_EQ(handle.texture()->allocatedWidth, limit);
    EXPECT_EQ(static_cast<GglRttTextureFBO*>(handle.texture())->renderbuffer, 0u);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureFixture, PixelBufferRenderTargetBindsOrCopiesItsColourWithoutFramebufferObjects)
{
    state->hasFramebufferObject = state->hasFramebufferObjectExt = false;
    const bool renderTexture = state->hasRenderTexture;
    // Bound through render-to-texture where the layer has it, else copied.
    for (const bool bind : {true, false}) {
        if (bind && !renderTexture)
            continue;
        state->hasRenderTexture = bind;
        GTextureHandle handle;
        GRenderTargetDescription description;
        description.handle = &handle;
        description.colorFormat = 21;
        description.depthFormat = 77;
        description.width = 32;
        description.height = 16;
        ASSERT_EQ(state->createRenderTarget(description), 1) << bind;
        auto* target = static_cast<GglRttTexture*>(handle.texture());
        ASSERT_EQ(target->renderKind(), GglTexture::RenderKind::pixelBuffer);
        EXPECT_EQ(target->copyMode, !bind);
        EXPECT_EQ(target->allocatedWidth, 32);

        GRenderTargets targets;
        targets.target = &handle;
        ASSERT_EQ(state->setRenderTargets(targets), 1);
        EXPECT_TRUE(state->renderTargetHasDepth);
        EXPECT_EQ(state->wglGetCurrentDC(), target->pixelBuffer.dc);
        state->glViewport(0, 0, 32, 16);
        state->glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        state->glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(state->restoreRenderTargets(targets), 1);
        EXPECT_EQ(state->wglGetCurrentDC(), context.dc());
        EXPECT_EQ(target->boundName != 0, bind);

        std::vector<uint8_t> back(32 * 16 * 4);
        state->glBindTexture(GL_TEXTURE_2D, target->glName);
        state->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(back[0], 0) << bind;
        EXPECT_EQ(back[2], 255) << bind;
        EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR)) << bind;
        handle.release();
        state->purgeTextures();
        EXPECT_EQ(state->textureList, nullptr);
    }
}

// A pixel-buffer target draws with the current context, so it has depth exactly when that context's format
// has it, whatever the depth format asked for.
TEST(GglPixelBufferTarget, DepthFollowsTheBufferFormatNotTheRequest)
{
    for (const int32_t contextDepth : {24, 0}) {
        GlTestContext context(32, 16, contextDepth, 0);
        ASSERT_TRUE(context.isReady());
        GglRenderState state;
        state.backBufferWidth = state.viewportWidth = 32;
        state.backBufferHeight = state.viewportHeight = 16;
        ASSERT_TRUE(state.initCapabilities());
        state.hasFramebufferObject = state.hasFramebufferObjectExt = false;
        for (const int32_t depthFormat : {0, 77}) {
            GTextureHandle handle;
            GRenderTargetDescription description;
            description.handle = &handle;
            description.colorFormat = kPixelRGB;
            description.depthFormat = depthFormat;
            description.width = 16;
            description.height = 16;
            ASSERT_EQ(state.createRenderTarget(description), 1) << contextDepth << " " << depthFormat;
            GRenderTargets targets;
            targets.target = &handle;
            ASSERT_EQ(state.setRenderTargets(targets), 1);
            EXPECT_EQ(state.renderTargetHasDepth, contextDepth > 0) << contextDepth << " " << depthFormat;
            EXPECT_EQ(state.restoreRenderTargets(targets), 1);
            handle.release();
            state.purgeTextures();
        }
    }
}

}  // namespace

// Movie surfaces: sizes fitted with the movie threshold of 256, formats the back end uploads as they stand.
TEST_F(TextureFixture, MovieSurfacesFitTheDeviceAndItsPixelFormats)
{
    const struct {
        int32_t width, height, fittedWidth, fittedHeight;
    } sizes[] = {
        {320, 240, 256, 256},  // nearest power of two, but not below the threshold
        {100, 60, 128, 64},    // upwards below the threshold
        {700, 500, 512, 512},  // nearest
        {4000, 3000, 1024, 1024},
    };
    for (const auto& c : sizes) {
        int32_t width = c.width;
        int32_t height = c.height;
        state->fitTextureSize(width, height, 256);
        EXPECT_EQ(width, c.fittedWidth) << c.width;
        EXPECT_EQ(height, c.fittedHeight) << c.height;
    }
    state->textureOptions.powerOfTwo = false;
    int32_t width = 4000;
    int32_t height = 60;
    state->fitTextureSize(width, height, 256);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 60);

    const DDPIXELFORMAT rgb24{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    const DDPIXELFORMAT yuy2{sizeof(DDPIXELFORMAT), DDPF_FOURCC, 0x32595559, 16, 0, 0, 0, 0};
    const DDPIXELFORMAT rgb565{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
    DDPIXELFORMAT chosen{};
    EXPECT_GE(state->chooseSurfacePixelFormat(rgb24, chosen), 0);
    EXPECT_EQ(chosen.dwRGBBitCount, 24u);
    for (const DDPIXELFORMAT& other : {yuy2, rgb565}) {
        EXPECT_GE(state->chooseSurfacePixelFormat(other, chosen), 0);
        EXPECT_EQ(chosen.dwFlags, DDPF_RGB);
        EXPECT_EQ(chosen.dwRGBBitCount, 32u);
        EXPECT_EQ(chosen.dwRBitMask, 0xFF0000u);
    }
}

// OpenGL loads no effect: the movie post-process is not ready and never draws.
TEST_F(TextureFixture, MoviePostProcessIsNotReadyWithoutEffects)
{
    GTexturePostProcess post;
    post.width = post.height = 32;
    post.effectFile = L"blur.fx";
    EXPECT_EQ(post.initialise(*state, 21, 0), -1);
    EXPECT_FALSE(post.ready);
    GTextureHandle input;
    EXPECT_EQ(post.process(*state, input), -1);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
    post.release();
}
