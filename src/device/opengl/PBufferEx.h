#pragma once

// Off-screen pixel buffers of WGL_ARB_pbuffer with their device and rendering contexts. PBufferEx is the
// kind the render-target texture and the render-to-bitmap method hold. A buffer is made against the
// context current on the calling thread and used on that thread; every WGL call goes through the
// entry-point table it is given.

#include <cstdint>

#include "platform/win32/DeviceContext.h"
#include "platform/wgl/Wgl.h"

class GOpenGLCalls;

class PBuffer {
public:
    // Creation flags.
    static constexpr uint32_t kColorIndex = 0x4;
    static constexpr uint32_t kSingleBuffer = 0x8;
    static constexpr uint32_t kDoubleBuffer = 0x10;
    static constexpr uint32_t kAccum = 0x20;
    static constexpr uint32_t kDepthComponent = 0x80;
    static constexpr uint32_t kStereo = 0x400;
    static constexpr uint32_t kTexture = 0x10000;
    static constexpr uint32_t kRectangle = 0x20000;
    static constexpr uint32_t kMipmap = 0x40000;
    static constexpr uint32_t kLargest = 0x80000;
    static constexpr uint32_t kDepthTexture = 0x100000;

    static constexpr uint32_t kTextureRectangleNv = 0x84F5;

    explicit PBuffer(GOpenGLCalls* calls);
    PBuffer(const PBuffer&) = delete;
    PBuffer& operator=(const PBuffer&) = delete;
    virtual ~PBuffer();

    // Releases any buffer and keeps the values for a later create; true when calls is given.
    virtual bool init(GOpenGLCalls* newCalls, int32_t newWidth, int32_t newHeight, uint32_t newFlags);
    // Frees the buffer, its DC and (unless it is the creator's) its context; size, flags and sharing stay.
    virtual void release();
    // True when the driver had lost the buffer and it was made again.
    virtual bool restoreIfLost();
    virtual bool makeCurrent();
    // 1 when the buffer, its DC and its context exist, -1 otherwise (what was made stays for release).
    virtual int32_t create(int32_t newWidth, int32_t newHeight, uint32_t newFlags, int32_t alphaBits,
                           int32_t depthBits, int32_t stencilBits, bool shareContext, bool shareDisplayLists);

    GOpenGLCalls* calls = nullptr;
    uint32_t flags = 0;
    bool shareCurrentContext = false;
    bool shareLists = false;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    HPBUFFERARB handle = nullptr;
    int32_t pixelFormat = 0;
    int32_t width = -1;
    int32_t height = -1;
    // Used by the render-target texture; mipmapped is set by a creation with kMipmap.
    bool textureFlag = false;
    bool mipmapped = false;
    bool textureFlag2 = false;
    uint32_t textureTarget = 0x0DE1;  // GL_TEXTURE_2D
    uint32_t boundTexture = 0;
    int32_t textureBuffer = WGL_FRONT_LEFT_ARB;
    uint32_t reserved[2] = {};

private:
    int32_t chooseFormat(HDC currentDc, uint32_t newFlags, int32_t alphaBits, int32_t depthBits,
                         int32_t stencilBits) const;

    // The requests of the last creation, so that a lost buffer comes back as it was asked for.
    int32_t requestedAlphaBits = 0;
    int32_t requestedDepthBits = 0;
    int32_t requestedStencilBits = 0;
};

class PBufferEx : public PBuffer {
public:
    // A size and flags may be given with the table; the buffer takes them from init or create, not here.
    explicit PBufferEx(GOpenGLCalls* calls, int32_t /*width*/ = 0, int32_t /*height*/ = 0, uint32_t /*flags*/ = 0)
        : PBuffer(calls)
    {
    }
    ~PBufferEx() override;
};
