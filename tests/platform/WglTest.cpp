#include "platform/loader/DynamicLibrary.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Window.h"
#include "platform/wgl/Wgl.h"

#include "device/opengl/GlTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using ClearColorFn = void (*)(GLclampf, GLclampf, GLclampf, GLclampf);
using ClearFn = void (*)(GLbitfield);
using GenTexturesFn = void (*)(GLsizei, GLuint*);
using IsTextureFn = GLboolean (*)(GLuint);
using BindTextureFn = void (*)(GLenum, GLuint);
using GetIntegervFn = void (*)(GLenum, GLint*);

void clearTo(float red, float green, float blue)
{
    GlTestContext::proc<ClearColorFn>("glClearColor")(red, green, blue, 1.0f);
    GlTestContext::proc<ClearFn>("glClear")(GL_COLOR_BUFFER_BIT);
}

struct DisplayDc {
    DisplayDc() : dc(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)) {}
    ~DisplayDc() { DeleteDC(dc); }
    HDC dc;
};

std::vector<int32_t> choose(HDC dc, std::initializer_list<int32_t> attributes)
{
    std::vector<int32_t> list(attributes);
    list.push_back(0);
    std::vector<int32_t> formats(64);
    uint32_t count = 0;
    if (!wglChoosePixelFormatARB(dc, list.data(), nullptr, uint32_t(formats.size()), formats.data(), &count))
        return {-1};
    formats.resize(count);
    return formats;
}

int32_t attribute(HDC dc, int32_t format, int32_t name)
{
    int32_t value = -1;
    EXPECT_TRUE(wglGetPixelFormatAttribivARB(dc, format, 0, 1, &name, &value));
    return value;
}

}  // namespace

TEST(WglPixelFormat, GdiChoiceHonoursDrawTargetGenericAndDepth)
{
    DisplayDc display;
    const int32_t count = DescribePixelFormat(display.dc, 0, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
    ASSERT_GT(count, 0);

    struct Case {
        uint32_t flags;
        uint8_t depth;
        uint8_t stencil;
        bool expectGeneric;
    };
    const Case cases[] = {
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_ACCELERATED, 24, 8, false},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 16, 0, false},
        {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI | PFD_GENERIC_FORMAT, 24, 0, true},
        {PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL, 24, 8, true},
    };
    for (const Case& c : cases) {
        PIXELFORMATDESCRIPTOR request{};
        request.nSize = sizeof(request);
        request.nVersion = 1;
        request.dwFlags = c.flags;
        request.cDepthBits = c.depth;
        request.cStencilBits = c.stencil;
        const int32_t format = ChoosePixelFormat(display.dc, &request);
        ASSERT_GT(format, 0) << c.flags;
        PIXELFORMATDESCRIPTOR got{};
        ASSERT_EQ(DescribePixelFormat(display.dc, format, sizeof(got), &got), count);
        EXPECT_EQ((got.dwFlags & c.flags & ~(PFD_DOUBLEBUFFER | PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED)),
                  c.flags & ~(PFD_DOUBLEBUFFER | PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED));
        EXPECT_EQ((got.dwFlags & PFD_GENERIC_FORMAT) != 0, c.expectGeneric) << c.flags;
        EXPECT_EQ(got.cDepthBits, c.depth);
        EXPECT_EQ(got.cStencilBits, c.stencil);
        EXPECT_EQ(got.cColorBits, 32);
    }

    PIXELFORMATDESCRIPTOR colourIndex{};
    colourIndex.iPixelType = PFD_TYPE_COLORINDEX;
    colourIndex.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    EXPECT_EQ(ChoosePixelFormat(display.dc, &colourIndex), 0);
    PIXELFORMATDESCRIPTOR out{};
    EXPECT_EQ(DescribePixelFormat(display.dc, count + 1, sizeof(out), &out), 0);
}

TEST(WglPixelFormat, FormatIsSetOnceAndContextsNeedOne)
{
    DisplayDc display;
    EXPECT_EQ(wglCreateContext(display.dc), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_TRUE(SetPixelFormat(display.dc, 2, nullptr));
    EXPECT_TRUE(SetPixelFormat(display.dc, 2, nullptr));
    EXPECT_FALSE(SetPixelFormat(display.dc, 3, nullptr));
    EXPECT_FALSE(SetPixelFormat(display.dc, 0, nullptr));
    EXPECT_EQ(GetPixelFormat(display.dc), 2);

    DisplayDc other;
    const std::vector<int32_t> pbufferOnly = choose(other.dc, {WGL_DRAW_TO_WINDOW_ARB, 0});
    ASSERT_FALSE(pbufferOnly.empty());
    EXPECT_FALSE(SetPixelFormat(other.dc, pbufferOnly[0], nullptr));
    EXPECT_EQ(GetPixelFormat(other.dc), 0);
}

TEST(WglPixelFormat, ArbChoiceMatchesExactlyOrAtLeast)
{
    DisplayDc display;
    const HDC dc = display.dc;
    // Off-screen as the device asks: no window, a pixel buffer, accelerated.
    std::vector<int32_t> f = choose(dc, {WGL_DRAW_TO_WINDOW_ARB, 0, WGL_SUPPORT_OPENGL_ARB, 1, WGL_ACCELERATION_ARB,
                                         WGL_FULL_ACCELERATION_ARB, WGL_COLOR_BITS_ARB, 24, WGL_DEPTH_BITS_ARB, 24,
                                         WGL_DOUBLE_BUFFER_ARB, 0, WGL_DRAW_TO_PBUFFER_ARB, 1});
    ASSERT_FALSE(f.empty());
    ASSERT_NE(f[0], -1);
    for (int32_t format : f) {
        EXPECT_EQ(attribute(dc, format, WGL_DRAW_TO_WINDOW_ARB), 0);
        EXPECT_EQ(attribute(dc, format, WGL_DRAW_TO_PBUFFER_ARB), 1);
        EXPECT_GE(attribute(dc, format, WGL_DEPTH_BITS_ARB), 24);
    }
    // The closest match comes first: no stencil was asked for.
    EXPECT_EQ(attribute(dc, f[0], WGL_STENCIL_BITS_ARB), 0);

    const std::vector<int32_t> software =
        choose(dc, {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_ACCELERATION_ARB, WGL_NO_ACCELERATION_ARB});
    ASSERT_FALSE(software.empty());
    EXPECT_EQ(attribute(dc, software[0], WGL_SUPPORT_GDI_ARB), 1);

    // What the renderer cannot give: several samples, double buffering, rectangle or depth texture binding.
    EXPECT_TRUE(choose(dc, {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4}).empty());
    EXPECT_TRUE(choose(dc, {WGL_DOUBLE_BUFFER_ARB, 1}).empty());
    EXPECT_TRUE(choose(dc, {WGL_BIND_TO_TEXTURE_RECTANGLE_RGBA_NV, 1}).empty());
    EXPECT_TRUE(choose(dc, {WGL_BIND_TO_TEXTURE_DEPTH_NV, 1}).empty());
    const std::vector<int32_t> bindable = choose(dc, {WGL_BIND_TO_TEXTURE_RGBA_ARB, 1});
    ASSERT_FALSE(bindable.empty());
    for (int32_t format : bindable)
        EXPECT_EQ(attribute(dc, format, WGL_DRAW_TO_PBUFFER_ARB), 1);
    EXPECT_EQ(choose(dc, {0x7777, 1}), std::vector<int32_t>{-1});

    int32_t name = 0x7777;
    int32_t value = 0;
    EXPECT_FALSE(wglGetPixelFormatAttribivARB(dc, 1, 0, 1, &name, &value));
    name = WGL_NUMBER_PIXEL_FORMATS_ARB;
    EXPECT_TRUE(wglGetPixelFormatAttribivARB(dc, 0, 0, 1, &name, &value));
    EXPECT_EQ(value, DescribePixelFormat(dc, 0, 0, nullptr));
    float floatValue = 0.0f;
    name = WGL_DEPTH_BITS_ARB;
    EXPECT_TRUE(wglGetPixelFormatAttribfvARB(dc, 1, 0, 1, &name, &floatValue));
    EXPECT_EQ(floatValue, 24.0f);
}

TEST(WglContext, DrawsIntoThePixelBufferAndResolvesEntryPointsOnlyWhileCurrent)
{
    EXPECT_EQ(wglGetProcAddress("glClear"), nullptr);
    {
        GlTestContext gl(32, 16);
        ASSERT_TRUE(gl.isReady());
        EXPECT_EQ(wglGetCurrentContext(), gl.context());
        EXPECT_EQ(wglGetCurrentDC(), gl.dc());
        EXPECT_NE(wglGetProcAddress("glClear"), nullptr);
        EXPECT_EQ(wglGetProcAddress("wglChoosePixelFormatARB"), reinterpret_cast<PROC>(&wglChoosePixelFormatARB));
        EXPECT_EQ(wglGetProcAddress("wglCreateContext"), nullptr);
        EXPECT_NE(std::strstr(wglGetExtensionsStringARB(gl.dc()), "WGL_ARB_pixel_format"), nullptr);
        EXPECT_NE(std::strstr(wglGetExtensionsStringARB(gl.dc()), "WGL_ARB_pbuffer"), nullptr);

        clearTo(1.0f, 0.0f, 0.0f);
        EXPECT_EQ(GlTestContext::pixel(0, 0), 0xFFFF0000u);
        EXPECT_EQ(GlTestContext::pixel(31, 15), 0xFFFF0000u);
        GLint viewport[4] = {};
        GlTestContext::proc<GetIntegervFn>("glGetIntegerv")(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 32);
        EXPECT_EQ(viewport[3], 16);
        EXPECT_TRUE(wglSwapBuffers(gl.dc()));
    }
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetProcAddress("glClear"), nullptr);
}

TEST(WglContext, BoundPixelBufferCopiesIntoTheCurrentTexture)
{
    GlTestContext gl(8, 8);
    ASSERT_TRUE(gl.isReady());
    const int32_t attributes[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB,
                                  WGL_TEXTURE_2D_ARB, WGL_MIPMAP_TEXTURE_ARB, 1, 0};
    HPBUFFERARB pbuffer = wglCreatePbufferARB(gl.display(), GetPixelFormat(gl.dc()), 4, 2, attributes);
    ASSERT_NE(pbuffer, nullptr);
    int32_t value = 0;
    EXPECT_TRUE(wglQueryPbufferARB(pbuffer, WGL_TEXTURE_FORMAT_ARB, &value));
    EXPECT_EQ(value, WGL_TEXTURE_RGBA_ARB);
    EXPECT_TRUE(wglQueryPbufferARB(pbuffer, WGL_MIPMAP_TEXTURE_ARB, &value));
    EXPECT_EQ(value, 1);

    // Draw into the buffer with the fixture's context, then come back.
    ASSERT_TRUE(wglMakeCurrent(wglGetPbufferDCARB(pbuffer), gl.context()));
    clearTo(1.0f, 0.5f, 0.0f);
    ASSERT_TRUE(wglMakeCurrent(gl.dc(), gl.context()));

    GLuint texture = 0;
    GlTestContext::proc<GenTexturesFn>("glGenTextures")(1, &texture);
    GlTestContext::proc<BindTextureFn>("glBindTexture")(GL_TEXTURE_2D, texture);
    using PixelStoreFn = void (*)(GLenum, GLint);
    GlTestContext::proc<PixelStoreFn>("glPixelStorei")(GL_UNPACK_ROW_LENGTH, 17);
    EXPECT_FALSE(wglBindTexImageARB(pbuffer, WGL_BACK_LEFT_ARB));
    ASSERT_TRUE(wglBindTexImageARB(pbuffer, WGL_FRONT_LEFT_ARB));
    EXPECT_TRUE(wglReleaseTexImageARB(pbuffer, WGL_FRONT_LEFT_ARB));

    uint32_t texels[8] = {};
    using GetTexImageFn = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    GlTestContext::proc<GetTexImageFn>("glGetTexImage")(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(texels[0], 0xFFFF8000u);
    EXPECT_EQ(texels[7], 0xFFFF8000u);
    GLint width = 0;
    using GetLevelFn = void (*)(GLenum, GLint, GLenum, GLint*);
    GlTestContext::proc<GetLevelFn>("glGetTexLevelParameteriv")(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 2);  // mip-mapped
    GLint rowLength = 0;
    GlTestContext::proc<GetIntegervFn>("glGetIntegerv")(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 17);

    // Without a texture format the buffer does not bind; without a context nothing is bound to.
    HPBUFFERARB plain = wglCreatePbufferARB(gl.display(), GetPixelFormat(gl.dc()), 4, 2, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(wglBindTexImageARB(plain, WGL_FRONT_LEFT_ARB));
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_FALSE(wglBindTexImageARB(pbuffer, WGL_FRONT_LEFT_ARB));
    EXPECT_TRUE(wglDestroyPbufferARB(plain));
    EXPECT_TRUE(wglDestroyPbufferARB(pbuffer));
}

TEST(WglContext, PixelBufferSizeLimitsAndQueries)
{
    DisplayDc display;
    const std::vector<int32_t> f = choose(display.dc, {WGL_DRAW_TO_PBUFFER_ARB, 1});
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(wglCreatePbufferARB(display.dc, f[0], kMaxPbufferSide + 1, 8, nullptr), nullptr);
    EXPECT_EQ(wglCreatePbufferARB(display.dc, f[0], 0, 8, nullptr), nullptr);
    // A texture format needs a target; only 2D targets bind.
    const int32_t formatOnly[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, 0};
    EXPECT_EQ(wglCreatePbufferARB(display.dc, f[0], 8, 8, formatOnly), nullptr);
    const int32_t cubeMap[] = {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB,
                               WGL_TEXTURE_CUBE_MAP_ARB, 0};
    EXPECT_EQ(wglCreatePbufferARB(display.dc, f[0], 8, 8, cubeMap), nullptr);
    const std::vector<int32_t> windowOnly = choose(display.dc, {WGL_DRAW_TO_PBUFFER_ARB, 0});
    ASSERT_FALSE(windowOnly.empty());
    EXPECT_EQ(wglCreatePbufferARB(display.dc, windowOnly[0], 8, 8, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);

    const int32_t largest[] = {WGL_PBUFFER_LARGEST_ARB, 1, 0};
    HPBUFFERARB pbuffer = wglCreatePbufferARB(display.dc, f[0], kMaxPbufferSide + 100, 8, largest);
    ASSERT_NE(pbuffer, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    int32_t lost = -1;
    EXPECT_TRUE(wglQueryPbufferARB(pbuffer, WGL_PBUFFER_WIDTH_ARB, &width));
    EXPECT_TRUE(wglQueryPbufferARB(pbuffer, WGL_PBUFFER_HEIGHT_ARB, &height));
    EXPECT_TRUE(wglQueryPbufferARB(pbuffer, WGL_PBUFFER_LOST_ARB, &lost));
    EXPECT_EQ(width, kMaxPbufferSide);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(lost, 0);
    const HDC dc = wglGetPbufferDCARB(pbuffer);
    EXPECT_EQ(GetPixelFormat(dc), f[0]);
    EXPECT_EQ(wglReleasePbufferDCARB(pbuffer, display.dc), 0);
    EXPECT_EQ(wglReleasePbufferDCARB(pbuffer, dc), 1);
    EXPECT_TRUE(wglDestroyPbufferARB(pbuffer));
}

TEST(WglContext, ContextNeedsMatchingDepthAndStencil)
{
    GlTestContext gl(8, 8, 24, 8);
    ASSERT_TRUE(gl.isReady());
    GlTestContext noDepth(8, 8, 0, 0);
    ASSERT_TRUE(noDepth.isReady());
    // Making gl's context current on a DC without depth fails and leaves nothing current.
    EXPECT_FALSE(wglMakeCurrent(noDepth.dc(), gl.context()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_TRUE(wglMakeCurrent(gl.dc(), gl.context()));
}

TEST(WglContext, SharedListsSeeEachOthersObjects)
{
    GlTestContext first(8, 8);
    ASSERT_TRUE(first.isReady());
    const HGLRC second = wglCreateContext(first.dc());
    const HGLRC lone = wglCreateContext(first.dc());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(lone, nullptr);
    ASSERT_TRUE(wglShareLists(first.context(), second));

    GLuint texture = 0;
    GlTestContext::proc<GenTexturesFn>("glGenTextures")(1, &texture);
    GlTestContext::proc<BindTextureFn>("glBindTexture")(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(wglMakeCurrent(first.dc(), second));
    EXPECT_TRUE(GlTestContext::proc<IsTextureFn>("glIsTexture")(texture));
    ASSERT_TRUE(wglMakeCurrent(first.dc(), lone));
    EXPECT_FALSE(GlTestContext::proc<IsTextureFn>("glIsTexture")(texture));
    // Once current, a context may hold objects of its own and can no longer join another's.
    EXPECT_FALSE(wglShareLists(first.context(), lone));

    // Deleting the current context releases it.
    EXPECT_TRUE(wglDeleteContext(lone));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_TRUE(wglDeleteContext(second));
    EXPECT_FALSE(wglDeleteContext(nullptr));
}

TEST(WglContext, ContextIsCurrentOnOneThreadAtATime)
{
    GlTestContext gl(8, 8);
    ASSERT_TRUE(gl.isReady());
    bool madeCurrent = true;
    bool deleted = true;
    uint32_t error = 0;
    std::thread([&] {
        madeCurrent = wglMakeCurrent(gl.dc(), gl.context());
        error = GetLastError();
        deleted = wglDeleteContext(gl.context());
    }).join();
    EXPECT_FALSE(madeCurrent);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(error, 170u);
    EXPECT_EQ(wglGetCurrentContext(), gl.context());

    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    uint32_t pixel = 0;
    std::thread([&] {
        madeCurrent = wglMakeCurrent(gl.dc(), gl.context());
        clearTo(0.0f, 0.0f, 1.0f);
        pixel = GlTestContext::pixel(2, 2);
        wglMakeCurrent(nullptr, nullptr);
    }).join();
    EXPECT_TRUE(madeCurrent);
    EXPECT_EQ(pixel, 0xFF0000FFu);
    // A thread that ends with a context current gives it up, its drawing finished into the surface.
    std::thread([&] {
        madeCurrent = wglMakeCurrent(gl.dc(), gl.context());
        clearTo(0.0f, 1.0f, 0.0f);
    }).join();
    EXPECT_TRUE(madeCurrent);
    EXPECT_TRUE(wglMakeCurrent(gl.dc(), gl.context()));
    EXPECT_EQ(GlTestContext::pixel(2, 2), 0xFF00FF00u);
}

TEST(WglContext, SessionsOnTheirOwnThreadsDrawWithoutSeeingEachOther)
{
    constexpr int kThreads = 3;
    bool clean[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &clean] {
            GlTestContext gl(24 + 8 * t, 16);
            if (!gl.isReady())
                return;
            bool ok = true;
            for (int frame = 0; frame < 40 && ok; ++frame) {
                const float shade = float((frame + t) % 2);
                clearTo(shade, float(t) / 2.0f, 1.0f - shade);
                const uint32_t expected = 0xFF000000u | uint32_t(shade * 255) << 16
                                          | uint32_t(std::lround(t * 127.5)) << 8 | uint32_t((1.0f - shade) * 255);
                ok = GlTestContext::pixel(23 + 8 * t, 15) == expected;
            }
            clean[t] = ok;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(clean[t]) << t;
}

TEST(WglContext, DestroyedPixelBufferKeepsTheCurrentSurfaceAlive)
{
    GlTestContext gl(8, 8);
    ASSERT_TRUE(gl.isReady());
    const int32_t format = GetPixelFormat(gl.dc());
    HPBUFFERARB other = wglCreatePbufferARB(gl.display(), format, 16, 16, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(wglMakeCurrent(wglGetPbufferDCARB(other), gl.context()));
    EXPECT_TRUE(wglDestroyPbufferARB(other));
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    clearTo(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(GlTestContext::pixel(15, 15), 0xFF00FF00u);
    EXPECT_TRUE(wglMakeCurrent(gl.dc(), gl.context()));
}

TEST(WglContext, CreateContextAttribsAsksForAProfile)
{
    GlTestContext gl(8, 8);
    ASSERT_TRUE(gl.isReady());
    const int32_t compat[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 2, WGL_CONTEXT_MINOR_VERSION_ARB, 1, 0};
    const HGLRC context = wglCreateContextAttribsARB(gl.dc(), gl.context(), compat);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(wglDeleteContext(context));
    const int32_t noProfile[] = {WGL_CONTEXT_PROFILE_MASK_ARB, 0, 0};
    EXPECT_EQ(wglCreateContextAttribsARB(gl.dc(), nullptr, noProfile), nullptr);
    const int32_t badLayer[] = {WGL_CONTEXT_LAYER_PLANE_ARB, 1, 0};
    EXPECT_EQ(wglCreateContextAttribsARB(gl.dc(), nullptr, badLayer), nullptr);
    const int32_t tooNew[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 9, 0};
    EXPECT_EQ(wglCreateContextAttribsARB(gl.dc(), nullptr, tooNew), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_VERSION_ARB);
}

TEST(WglWindow, HiddenWindowDcTakesAFormatAndAContext)
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"TestWindowClass";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    EXPECT_NE(windowClass.hInstance, nullptr);
    EXPECT_NE(windowClass.hIcon, nullptr);
    WNDCLASSW nameless{};
    nameless.lpfnWndProc = DefWindowProcW;
    EXPECT_EQ(RegisterClassW(&nameless), 0);

    HWND window = CreateWindowExW(0, L"TestWindowClass", L"Temp", WS_OVERLAPPEDWINDOW, 40, 40, 10, 10, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(window));
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 10);
    EXPECT_EQ(client.bottom, 10);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDC(window), dc);
    EXPECT_EQ(GetObjectType(dc), OBJ_DC);

    PIXELFORMATDESCRIPTOR request{};
    request.nSize = sizeof(request);
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    request.cColorBits = 24;
    request.cAlphaBits = 8;
    request.cDepthBits = 24;
    request.cStencilBits = 8;
    const int32_t format = ChoosePixelFormat(dc, &request);
    ASSERT_GT(format, 0);
    ASSERT_TRUE(SetPixelFormat(dc, format, &request));
    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    clearTo(1.0f, 1.0f, 0.0f);
    EXPECT_EQ(GlTestContext::pixel(9, 9), 0xFFFFFF00u);
    // A window larger than the renderer can draw refuses the context instead of allocating for it.
    ASSERT_TRUE(MoveWindow(window, 0, 0, kMaxSurfaceSide + 1, 10, false));
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    ASSERT_TRUE(MoveWindow(window, 0, 0, 20, 5, false));
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    clearTo(0.0f, 1.0f, 1.0f);
    EXPECT_EQ(GlTestContext::pixel(19, 4), 0xFF00FFFFu);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassW(L"TestWindowClass", windowClass.hInstance));
    EXPECT_EQ(CreateWindowExW(0, nullptr, L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(WglDeviceContext, GammaRampsAndPalettesAreKeptPerDc)
{
    DisplayDc first;
    DisplayDc second;
    EXPECT_EQ(CreateDCW(L"PRINTER", nullptr, nullptr, nullptr), nullptr);
    uint16_t ramp[3 * 256];
    ASSERT_TRUE(GetDeviceGammaRamp(first.dc, ramp));
    EXPECT_EQ(ramp[255], 65535);
    EXPECT_EQ(ramp[256 + 1], 257);
    for (uint16_t& v : ramp)
        v = 1234;
    ASSERT_TRUE(SetDeviceGammaRamp(first.dc, ramp));
    uint16_t back[3 * 256] = {};
    ASSERT_TRUE(GetDeviceGammaRamp(first.dc, back));
    EXPECT_EQ(back[700], 1234);
    ASSERT_TRUE(GetDeviceGammaRamp(second.dc, back));
    EXPECT_EQ(back[255], 65535);

    struct {
        LOGPALETTE head;
        PALETTEENTRY more[1];
    } logical{{0x300, 2, {{1, 2, 3, 0}}}, {{4, 5, 6, 0}}};
    HPALETTE palette = CreatePalette(&logical.head);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(GetObjectType(palette), OBJ_PAL);
    EXPECT_EQ(SelectPalette(first.dc, palette, false), nullptr);
    EXPECT_EQ(RealizePalette(first.dc), 2);
    PALETTEENTRY entries[2] = {};
    EXPECT_EQ(GetPaletteEntries(palette, 0, 2, entries), 2u);
    EXPECT_EQ(entries[1].peBlue, 6);
    EXPECT_EQ(SelectPalette(first.dc, palette, false), palette);
    EXPECT_TRUE(DeleteObject(palette));
}

TEST(WglLibrary, OpenGlLibraryAnswersWglNamesFromTheLayer)
{
    DynamicLibrary gl("opengl32.dll");
    ASSERT_TRUE(gl.isLoaded());
    using Generic = void (*)();
    EXPECT_EQ(gl.symbol<Generic>("wglCreateContext"), reinterpret_cast<Generic>(&wglCreateContext));
    EXPECT_EQ(gl.symbol<Generic>("wglGetProcAddress"), reinterpret_cast<Generic>(&wglGetProcAddress));
    EXPECT_EQ(gl.symbol<Generic>("wglNoSuchFunction"), nullptr);
    EXPECT_NE(gl.symbol<Generic>("glGetString"), nullptr);
    DynamicLibrary glu("glu32.dll");
    EXPECT_EQ(glu.symbol<Generic>("wglCreateContext"), nullptr);
}
