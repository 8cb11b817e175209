#include "device/opengl/PBufferEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "device/opengl/GOpenGLCalls.h"
#include "device/opengl/GlTestContext.h"
#include "device/opengl/GglRenderState.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

Pairs pairsOf(const int* list)
{
    Pairs pairs;
    for (const int* a = list; a && a[0] != 0; a += 2)
        pairs.emplace_back(a[0], a[1]);
    return pairs;
}

bool has(const Pairs& pairs, int attribute, int value)
{
    return std::find(pairs.begin(), pairs.end(), std::make_pair(attribute, value)) != pairs.end();
}

bool names(const Pairs& pairs, int attribute)
{
    return std::any_of(pairs.begin(), pairs.end(), [attribute](const auto& p) { return p.first == attribute; });
}

// The WGL calls of a pretend driver that records what it is asked; one test at a time uses it.
struct FakeDriver {
    Pairs chosen;
    Pairs buffer;
    int destroyed = 0;
    int contextsDeleted = 0;
    int lost = 0;
    int creations = 0;
};
FakeDriver* gDriver = nullptr;

HDC fakeDc()
{
    return reinterpret_cast<HDC>(uintptr_t(0x10));
}

GOpenGLCalls fakeCalls()
{
    GOpenGLCalls calls;
    calls.wglGetCurrentDC = [] { return fakeDc(); };
    calls.wglGetCurrentContext = [] { return reinterpret_cast<HGLRC>(uintptr_t(0x20)); };
    calls.wglChoosePixelFormatARB = [](HDC, const int* attributes, const GLfloat*, uint32_t max, int* formats,
                                       uint32_t* count) {
        gDriver->chosen = pairsOf(attributes);
        EXPECT_EQ(max, 256u);
        formats[0] = 7;
        *count = 1;
        return 1;
    };
    calls.wglCreatePbufferARB = [](HDC, int format, int, int, const int* attributes) {
        EXPECT_EQ(format, 7);
        gDriver->buffer = pairsOf(attributes);
        ++gDriver->creations;
        return reinterpret_cast<HPBUFFERARB>(uintptr_t(0x30 + gDriver->creations));
    };
    calls.wglGetPbufferDCARB = [](HPBUFFERARB) { return reinterpret_cast<HDC>(uintptr_t(0x40)); };
    calls.wglCreateContext = [](HDC) { return reinterpret_cast<HGLRC>(uintptr_t(0x50)); };
    calls.wglShareLists = [](HGLRC, HGLRC) { return 1; };
    calls.wglDeleteContext = [](HGLRC) {
        ++gDriver->contextsDeleted;
        return 1;
    };
    calls.wglReleasePbufferDCARB = [](HPBUFFERARB, HDC) { return 1; };
    calls.wglDestroyPbufferARB = [](HPBUFFERARB) {
        ++gDriver->destroyed;
        return 1;
    };
    calls.wglQueryPbufferARB = [](HPBUFFERARB, int attribute, int* value) {
        if (attribute == WGL_PBUFFER_LOST_ARB)
            *value = gDriver->lost;
        else
            *value = attribute == WGL_PBUFFER_WIDTH_ARB ? 128 : 64;
        return 1;
    };
    return calls;
}

struct FakeDriverScope {
    FakeDriverScope() { gDriver = &driver; }
    ~FakeDriverScope() { gDriver = nullptr; }
    FakeDriver driver;
};

}  // namespace

TEST(PBufferEx, FlagsBecomeTheFormatAndBufferAttributes)
{
    struct Case {
        uint32_t flags;
        int alpha;
        int depth;
        Pairs chosen;      // must be in the format request
        Pairs buffer;      // must be in the buffer attributes
        Pairs notChosen;   // attribute names that must be absent (value ignored)
        Pairs notBuffer;
        uint32_t target;
        bool mipmapped;
    };
    const uint32_t texture = PBuffer::kTexture;
    const Case cases[] = {
        {0, 0, 24, {{WGL_DEPTH_BITS_ARB, 24}, {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB}}, {}, {{WGL_ALPHA_BITS_ARB, 0}},
         {{WGL_TEXTURE_TARGET_ARB, 0}}, 0x0DE1, false},
        {texture | PBuffer::kMipmap, 8, 0, {{WGL_BIND_TO_TEXTURE_RGBA_ARB, 1}, {WGL_ALPHA_BITS_ARB, 8}},
         {{WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB}, {WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB},
          {WGL_MIPMAP_TEXTURE_ARB, 1}},
         {}, {}, 0x0DE1, true},
        // The rectangle target: no mipmaps.
        {texture | PBuffer::kRectangle | PBuffer::kMipmap, 0, 0, {{WGL_BIND_TO_TEXTURE_RECTANGLE_RGB_NV, 1}},
         {{WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGB_ARB}, {WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_RECTANGLE_NV}}, {},
         {{WGL_MIPMAP_TEXTURE_ARB, 0}}, PBuffer::kTextureRectangleNv, false},
        // Colour index: neither texture format nor colour binding, only the target.
        {texture | PBuffer::kColorIndex, 0, 0, {{WGL_PIXEL_TYPE_ARB, WGL_TYPE_COLORINDEX_ARB}},
         {{WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB}},
         {{WGL_BIND_TO_TEXTURE_RGB_ARB, 0}, {WGL_BIND_TO_TEXTURE_RGBA_ARB, 0}}, {{WGL_TEXTURE_FORMAT_ARB, 0}},
         0x0DE1, false},
        {texture | PBuffer::kDepthTexture | PBuffer::kDepthComponent, 0, 24, {{WGL_BIND_TO_TEXTURE_DEPTH_NV, 1}},
         {{WGL_DEPTH_TEXTURE_FORMAT_NV, WGL_TEXTURE_DEPTH_COMPONENT_NV}}, {}, {{WGL_TEXTURE_FORMAT_ARB, 0}}, 0x0DE1,
         false},
        {PBuffer::kSingleBuffer | PBuffer::kAccum | PBuffer::kStereo | PBuffer::kLargest, 0, 0,
         {{WGL_DOUBLE_BUFFER_ARB, 0}, {WGL_ACCUM_BITS_ARB, 1}, {WGL_STEREO_ARB, 1}},
         {{WGL_PBUFFER_LARGEST_ARB, 1}}, {}, {}, 0x0DE1, false},
        {PBuffer::kDoubleBuffer, 0, 0, {{WGL_DOUBLE_BUFFER_ARB, 1}, {WGL_SUPPORT_OPENGL_ARB, 1}}, {}, {}, {}, 0x0DE1,
         false},
    };
    for (const Case& c : cases) {
        FakeDriverScope scope;
        GOpenGLCalls calls = fakeCalls();
        PBufferEx buffer(&calls);
        ASSERT_EQ(buffer.create(100, 50, c.flags, c.alpha, c.depth, 0, false, false), 1) << c.flags;
        for (const auto& [attribute, value] : c.chosen)
            EXPECT_TRUE(has(scope.driver.chosen, attribute, value)) << c.flags << " " << attribute;
        for (const auto& [attribute, value] : c.buffer)
            EXPECT_TRUE(has(scope.driver.buffer, attribute, value)) << c.flags << " " << attribute;
        for (const auto& entry : c.notChosen)
            EXPECT_FALSE(names(scope.driver.chosen, entry.first)) << c.flags << " " << entry.first;
        for (const auto& entry : c.notBuffer)
            EXPECT_FALSE(names(scope.driver.buffer, entry.first)) << c.flags << " " << entry.first;
        EXPECT_EQ(scope.driver.chosen.front(), std::make_pair(WGL_DRAW_TO_PBUFFER_ARB, 1));
        EXPECT_EQ(buffer.textureTarget, c.target);
        EXPECT_EQ(buffer.mipmapped, c.mipmapped);
        EXPECT_EQ(buffer.width, 128);
        EXPECT_EQ(buffer.height, 64);
        EXPECT_EQ(buffer.flags, c.flags);
        EXPECT_EQ(buffer.pixelFormat, 7);
    }
}

TEST(PBufferEx, LostBufferComesBackAsItWasAskedFor)
{
    FakeDriverScope scope;
    GOpenGLCalls calls = fakeCalls();
    PBufferEx buffer(&calls);
    ASSERT_EQ(buffer.create(100, 50, PBuffer::kLargest, 8, 24, 8, false, true), 1);
    EXPECT_FALSE(buffer.restoreIfLost());
    scope.driver.chosen.clear();
    scope.driver.lost = 1;
    EXPECT_TRUE(buffer.restoreIfLost());
    EXPECT_EQ(scope.driver.destroyed, 1);
    EXPECT_EQ(scope.driver.creations, 2);
    EXPECT_TRUE(has(scope.driver.chosen, WGL_ALPHA_BITS_ARB, 8));
    EXPECT_TRUE(has(scope.driver.chosen, WGL_DEPTH_BITS_ARB, 24));
    EXPECT_TRUE(has(scope.driver.chosen, WGL_STENCIL_BITS_ARB, 8));
    EXPECT_TRUE(buffer.shareLists);
    EXPECT_NE(buffer.handle, nullptr);
}

TEST(PBufferEx, SecondCreateAndDestructionFreeTheBuffer)
{
    FakeDriverScope scope;
    GOpenGLCalls calls = fakeCalls();
    {
        PBufferEx buffer(&calls);
        ASSERT_EQ(buffer.create(10, 10, 0, 0, 0, 0, false, false), 1);
        ASSERT_EQ(buffer.create(10, 10, 0, 0, 0, 0, false, false), 1);
        EXPECT_EQ(scope.driver.destroyed, 1);
        EXPECT_EQ(scope.driver.contextsDeleted, 1);
    }
    EXPECT_EQ(scope.driver.destroyed, 2);
    EXPECT_EQ(scope.driver.contextsDeleted, 2);
}

TEST(PBufferEx, FailuresAnswerMinusOne)
{
    FakeDriverScope scope;
    GOpenGLCalls calls = fakeCalls();
    calls.wglChoosePixelFormatARB = [](HDC, const int*, const GLfloat*, uint32_t, int*, uint32_t* count) {
        *count = 0;
        return 1;
    };
    PBufferEx buffer(&calls);
    EXPECT_EQ(buffer.create(10, 10, 0, 0, 0, 0, false, false), -1);
    EXPECT_EQ(buffer.handle, nullptr);

    calls = fakeCalls();
    calls.wglCreateContext = [](HDC) { return static_cast<HGLRC>(nullptr); };
    EXPECT_EQ(buffer.create(10, 10, 0, 0, 0, 0, false, false), -1);
    EXPECT_EQ(buffer.handle, nullptr);
    EXPECT_EQ(scope.driver.destroyed, 1);

    EXPECT_FALSE(buffer.init(nullptr, 1, 1, 0));
    EXPECT_EQ(buffer.create(10, 10, 0, 0, 0, 0, false, false), -1);
}

TEST(PBufferEx, DrawsOffscreenAndSharesWithTheCurrentContext)
{
    GlTestContext window(16, 16);
    ASSERT_TRUE(window.isReady());
    GglRenderState table;
    ASSERT_TRUE(table.openglComplete);
    ASSERT_TRUE(table.loadExtension("WGL_ARB_pbuffer"));
    ASSERT_TRUE(table.loadExtension("WGL_ARB_pixel_format"));

    // The constructor takes only the table; size and flags come with init.
    PBufferEx buffer(nullptr, 32, 8, PBuffer::kTexture);
    EXPECT_EQ(buffer.width, -1);
    EXPECT_EQ(buffer.flags, 0u);
    ASSERT_TRUE(buffer.init(&table, 32, 8, 0));
    EXPECT_EQ(buffer.handle, nullptr);
    GLuint texture = 0;
    table.glGenTextures(1, &texture);
    table.glBindTexture(GL_TEXTURE_2D, texture);

    ASSERT_EQ(buffer.create(32, 8, 0, 8, 24, 0, false, true), 1);
    EXPECT_EQ(buffer.width, 32);
    EXPECT_EQ(buffer.height, 8);
    ASSERT_TRUE(buffer.makeCurrent());
    EXPECT_TRUE(table.glIsTexture(texture));
    table.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    table.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(GlTestContext::pixel(31, 7), 0xFFFF00FFu);
    buffer.release();
    EXPECT_EQ(buffer.handle, nullptr);
    EXPECT_EQ(buffer.context, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(buffer.width, 32);

    // A buffer that binds as a mip-mapped texture.
    ASSERT_TRUE(wglMakeCurrent(window.dc(), window.context()));
    ASSERT_EQ(buffer.create(16, 16, PBuffer::kTexture | PBuffer::kMipmap, 8, 0, 0, false, false), 1);
    EXPECT_TRUE(buffer.mipmapped);
    int format = 0;
    table.wglQueryPbufferARB(buffer.handle, WGL_TEXTURE_FORMAT_ARB, &format);
    EXPECT_EQ(format, WGL_TEXTURE_RGBA_ARB);
    buffer.release();

    // Sharing the window's context: its format, its context, and release leaves that context alone.
    ASSERT_TRUE(wglMakeCurrent(window.dc(), window.context()));
    ASSERT_EQ(buffer.create(8, 8, 0, 0, 0, 0, true, false), 1);
    EXPECT_EQ(buffer.context, window.context());
    EXPECT_EQ(buffer.pixelFormat, GetPixelFormat(window.dc()));
    ASSERT_TRUE(buffer.makeCurrent());
    buffer.release();
    EXPECT_TRUE(wglMakeCurrent(window.dc(), window.context()));
}
