#pragma once
// A current GL context on a pixel buffer for tests that draw: made with the WGL layer on the calling
// thread, released and freed when the fixture goes away.

#include "platform/win32/DeviceContext.h"
#include "platform/wgl/Wgl.h"

#include <GL/gl.h>

#include <cstdint>

class GlTestContext {
public:
    explicit GlTestContext(int32_t width = 64, int32_t height = 64, int32_t depthBits = 24, int32_t stencilBits = 8)
    {
        display_ = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
        const int32_t wanted[] = {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1, WGL_DEPTH_BITS_ARB, depthBits,
                                  WGL_STENCIL_BITS_ARB, stencilBits, 0};
        int32_t format = 0;
        uint32_t count = 0;
        if (!display_ || !wglChoosePixelFormatARB(display_, wanted, nullptr, 1, &format, &count) || count == 0)
            return;
        pbuffer_ = wglCreatePbufferARB(display_, format, width, height, nullptr);
        dc_ = pbuffer_ ? wglGetPbufferDCARB(pbuffer_) : nullptr;
        context_ = dc_ ? wglCreateContext(dc_) : nullptr;
        ready_ = context_ && wglMakeCurrent(dc_, context_);
    }
    GlTestContext(const GlTestContext&) = delete;
    GlTestContext& operator=(const GlTestContext&) = delete;
    ~GlTestContext()
    {
        if (wglGetCurrentContext() == context_)
            wglMakeCurrent(nullptr, nullptr);
        if (context_)
            wglDeleteContext(context_);
        if (pbuffer_) {
            wglReleasePbufferDCARB(pbuffer_, dc_);
            wglDestroyPbufferARB(pbuffer_);
        }
        if (display_)
            DeleteDC(display_);
    }

    bool isReady() const { return ready_; }
    HDC dc() const { return dc_; }
    HGLRC context() const { return context_; }
    HDC display() const { return display_; }

    // A GL entry point of the current context, converted to its type.
    template <class Function>
    static Function proc(const char* name)
    {
        return reinterpret_cast<Function>(wglGetProcAddress(name));
    }

    // The pixel at (x, y) from the bottom left as 0xAARRGGBB, after the drawing so far has finished.
    static uint32_t pixel(int32_t x, int32_t y)
    {
        proc<void (*)()>("glFinish")();
        uint8_t bgra[4] = {};
        proc<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels")(
            x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        return uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16 | uint32_t(bgra[3]) << 24;
    }

private:
    HDC display_ = nullptr;
    HPBUFFERARB pbuffer_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    bool ready_ = false;
};
