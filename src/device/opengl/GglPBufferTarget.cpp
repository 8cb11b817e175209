/*
 * Lets the window's own context draw into a pixel buffer and then return to the window. A target
 * given an owner registers with that shared list, which can detach it before the render state
 * goes; from then on create and bind return false. A frame goes create, bind, draw, unbind.
 */
#include "device/opengl/GglPBufferTarget.h"

#include "device/opengl/GglRenderState.h"

#include <algorithm>

void GglPBufferTargets::add(GglPBufferTarget* target)
{
    const std::lock_guard<std::mutex> hold(lock_);
    targets_.push_back(target);
}

void GglPBufferTargets::remove(GglPBufferTarget* target)
{
    const std::lock_guard<std::mutex> hold(lock_);
    targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
}

void GglPBufferTargets::releaseAll()
{
    const std::lock_guard<std::mutex> hold(lock_);
    // The lock stays held through the loop; detach does not call remove, which would lock the
    // mutex a second time.
    for (GglPBufferTarget* target : targets_)
        target->detach();
    targets_.clear();
}

GglPBufferTarget::GglPBufferTarget(GglRenderState& gl, std::shared_ptr<GglPBufferTargets> owner)
    : gl_(&gl), owner_(std::move(owner)), buffer_(&gl)
{
    if (owner_)
        owner_->add(this);
}

GglPBufferTarget::~GglPBufferTarget()
{
    // Leaves the list first, so releaseAll cannot reach a target being destroyed.
    if (owner_)
        owner_->remove(this);
    detach();
}

void GglPBufferTarget::detach()
{
    if (gl_ == nullptr)
        return;
    unbind();
    buffer_.release();
    buffer_.calls = nullptr;
    gl_ = nullptr;
}

bool GglPBufferTarget::create(int32_t width, int32_t height, int32_t alphaBits)
{
    unbind();
    if (gl_ == nullptr)
        return false;
    if (!gl_->wglCreatePbufferARB)
        gl_->loadExtension("WGL_ARB_pbuffer");
    if (!gl_->wglChoosePixelFormatARB)
        gl_->loadExtension("WGL_ARB_pixel_format");
    if (!gl_->wglGetCurrentContext())
        return false;
    // The window's own context draws into the buffer, so its format is the window's.
    return buffer_.create(width, height, PBuffer::kLargest, alphaBits, 0, 0, true, false) == 1;
}

bool GglPBufferTarget::bind()
{
    if (gl_ == nullptr || !buffer_.handle)
        return false;
    // A repeated bind keeps the pair saved by the first; saving again would record the buffer's
    // own device context as the place to return to.
    if (!bound_) {
        savedDc_ = gl_->wglGetCurrentDC();
        savedContext_ = gl_->wglGetCurrentContext();
    }
    buffer_.restoreIfLost();
    bound_ = buffer_.makeCurrent();
    return bound_;
}

void GglPBufferTarget::unbind()
{
    if (!bound_ || gl_ == nullptr)
        return;
    gl_->wglMakeCurrent(savedDc_, savedContext_);
    bound_ = false;
}
