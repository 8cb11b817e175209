#include "out/video/GglPBufferTarget.h"

#include "out/video/GglRenderState.h"

GglPBufferTarget::GglPBufferTarget(GglRenderState& gl) : gl_(gl), buffer_(&gl) {}

GglPBufferTarget::~GglPBufferTarget()
{
    unbind();
}

bool GglPBufferTarget::create(int32_t width, int32_t height, int32_t alphaBits)
{
    unbind();
    if (!gl_.wglCreatePbufferARB)
        gl_.loadExtension("WGL_ARB_pbuffer");
    if (!gl_.wglChoosePixelFormatARB)
        gl_.loadExtension("WGL_ARB_pixel_format");
    if (!gl_.wglGetCurrentContext())
        return false;
    // The window's own context draws into the buffer, so its format is the window's.
    return buffer_.create(width, height, PBuffer::kLargest, alphaBits, 0, 0, true, false) == 1;
}

bool GglPBufferTarget::bind()
{
    if (!buffer_.handle)
        return false;
    if (!bound_) {
        savedDc_ = gl_.wglGetCurrentDC();
        savedContext_ = gl_.wglGetCurrentContext();
    }
    buffer_.restoreIfLost();
    bound_ = buffer_.makeCurrent();
    return bound_;
}

void GglPBufferTarget::unbind()
{
    if (!bound_)
        return;
    gl_.wglMakeCurrent(savedDc_, savedContext_);
    bound_ = false;
}
