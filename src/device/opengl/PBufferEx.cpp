#include "device/opengl/PBufferEx.h"

#include <vector>

#include "device/opengl/GOpenGLCalls.h"
#include "platform/wgl/PixelFormat.h"

PBuffer::PBuffer(GOpenGLCalls* calls_) : calls(calls_) {}

PBuffer::~PBuffer()
{
    release();
}

PBufferEx::~PBufferEx() = default;

bool PBuffer::init(GOpenGLCalls* newCalls, int32_t newWidth, int32_t newHeight, uint32_t newFlags)
{
    release();
    calls = newCalls;
    width = newWidth;
    height = newHeight;
    flags = newFlags;
    return calls != nullptr;
}

void PBuffer::release()
{
    if (!handle || !calls)
        return;
    if (!shareCurrentContext && context) {
        calls->wglDeleteContext(context);
        context = nullptr;
    }
    if (calls->wglReleasePbufferDCARB)
        calls->wglReleasePbufferDCARB(handle, dc);
    dc = nullptr;
    if (calls->wglDestroyPbufferARB)
        calls->wglDestroyPbufferARB(handle);
    handle = nullptr;
}

bool PBuffer::makeCurrent()
{
    return calls && calls->wglMakeCurrent(dc, context) != 0;
}

bool PBuffer::restoreIfLost()
{
    if (!handle || !calls || !calls->wglQueryPbufferARB)
        return false;
    int lost = 0;
    calls->wglQueryPbufferARB(handle, WGL_PBUFFER_LOST_ARB, &lost);
    if (!lost)
        return false;
    release();
    create(width, height, flags, requestedAlphaBits, requestedDepthBits, requestedStencilBits, shareCurrentContext,
           shareLists);
    return true;
}

int32_t PBuffer::chooseFormat(HDC currentDc, uint32_t newFlags, int32_t alphaBits, int32_t depthBits,
                              int32_t stencilBits) const
{
    std::vector<int> attributes = {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB,
                                   (newFlags & kColorIndex) ? WGL_TYPE_COLORINDEX_ARB : WGL_TYPE_RGBA_ARB};
    if (alphaBits > 0)
        attributes.insert(attributes.end(), {WGL_ALPHA_BITS_ARB, alphaBits});
    if (newFlags & kSingleBuffer)
        attributes.insert(attributes.end(), {WGL_DOUBLE_BUFFER_ARB, 0});
    else if (newFlags & kDoubleBuffer)
        attributes.insert(attributes.end(), {WGL_DOUBLE_BUFFER_ARB, 1});
    if (depthBits > 0)
        attributes.insert(attributes.end(), {WGL_DEPTH_BITS_ARB, depthBits});
    if (stencilBits > 0)
        attributes.insert(attributes.end(), {WGL_STENCIL_BITS_ARB, stencilBits});
    if (newFlags & kAccum)
        attributes.insert(attributes.end(), {WGL_ACCUM_BITS_ARB, 1});
    if (newFlags & kStereo)
        attributes.insert(attributes.end(), {WGL_STEREO_ARB, 1});
    if (newFlags & kTexture) {
        if (depthBits > 0 && (newFlags & kDepthTexture)) {
            attributes.insert(attributes.end(), {WGL_BIND_TO_TEXTURE_DEPTH_NV, 1});
        } else if (!(newFlags & kColorIndex)) {
            int binding = 0;
            if (newFlags & kRectangle)
                binding = alphaBits > 0 ? WGL_BIND_TO_TEXTURE_RECTANGLE_RGBA_NV : WGL_BIND_TO_TEXTURE_RECTANGLE_RGB_NV;
            else
                binding = alphaBits > 0 ? WGL_BIND_TO_TEXTURE_RGBA_ARB : WGL_BIND_TO_TEXTURE_RGB_ARB;
            attributes.insert(attributes.end(), {binding, 1});
        }
    }
    attributes.insert(attributes.end(), {WGL_SUPPORT_OPENGL_ARB, 1, 0});

    std::vector<int> formats(256);
    uint32_t count = 0;
    // A failed call (or none to make) is no failure: the current DC's format serves.
    if (!calls->wglChoosePixelFormatARB
        || !calls->wglChoosePixelFormatARB(currentDc, attributes.data(), nullptr, uint32_t(formats.size()),
                                           formats.data(), &count))
        return GetPixelFormat(currentDc);
    return count > 0 ? formats[0] : -1;
}

int32_t PBuffer::create(int32_t newWidth, int32_t newHeight, uint32_t newFlags, int32_t alphaBits, int32_t depthBits,
                        int32_t stencilBits, bool shareContext, bool shareDisplayLists)
{
    if (!calls || !calls->wglCreatePbufferARB || !calls->wglGetPbufferDCARB)
        return -1;
    // A buffer still held goes first, so that a second create does not lose it.
    release();
    const HDC currentDc = calls->wglGetCurrentDC();
    const HGLRC currentContext = calls->wglGetCurrentContext();
    shareCurrentContext = shareContext;
    shareLists = shareDisplayLists;
    requestedAlphaBits = alphaBits;
    requestedDepthBits = depthBits;
    requestedStencilBits = stencilBits;
    textureTarget = 0x0DE1;

    const int32_t format = shareContext ? GetPixelFormat(currentDc)
                                        : chooseFormat(currentDc, newFlags, alphaBits, depthBits, stencilBits);
    if (format <= 0)
        return -1;

    std::vector<int> attributes;
    if (newFlags & kTexture) {
        if ((newFlags & kDepthComponent) && (newFlags & kDepthTexture))
            attributes.insert(attributes.end(), {WGL_DEPTH_TEXTURE_FORMAT_NV, WGL_TEXTURE_DEPTH_COMPONENT_NV});
        else if (!(newFlags & kColorIndex))
            attributes.insert(attributes.end(),
                              {WGL_TEXTURE_FORMAT_ARB, alphaBits > 0 ? WGL_TEXTURE_RGBA_ARB : WGL_TEXTURE_RGB_ARB});
        if (newFlags & kRectangle) {
            attributes.insert(attributes.end(), {WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_RECTANGLE_NV});
            textureTarget = kTextureRectangleNv;
        } else {
            attributes.insert(attributes.end(), {WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB});
        }
    }
    if ((newFlags & kMipmap) && !(newFlags & kRectangle)) {
        attributes.insert(attributes.end(), {WGL_MIPMAP_TEXTURE_ARB, 1});
        mipmapped = true;
    }
    if (newFlags & kLargest)
        attributes.insert(attributes.end(), {WGL_PBUFFER_LARGEST_ARB, 1});
    attributes.insert(attributes.end(), {0, 0});

    handle = calls->wglCreatePbufferARB(currentDc, format, newWidth, newHeight, attributes.data());
    if (!handle)
        return -1;
    pixelFormat = format;
    dc = calls->wglGetPbufferDCARB(handle);
    if (!dc)
        return -1;
    if (shareContext) {
        context = currentContext;
    } else {
        context = calls->wglCreateContext(dc);
        if (!context) {
            release();
            return -1;
        }
        if (shareDisplayLists && !calls->wglShareLists(currentContext, context))
            return -1;
    }
    if (calls->wglQueryPbufferARB) {
        calls->wglQueryPbufferARB(handle, WGL_PBUFFER_WIDTH_ARB, &width);
        calls->wglQueryPbufferARB(handle, WGL_PBUFFER_HEIGHT_ARB, &height);
    }
    flags = newFlags;
    return 1;
}
