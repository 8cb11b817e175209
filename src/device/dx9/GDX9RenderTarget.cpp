#include "device/dx9/GDX9RenderTarget.h"

#include "device/dx9/GDX9RenderState.h"
#include "media/image/GImageBuffer.h"

#include <algorithm>

void GDX9RenderTargets::attach(GDX9RenderState* state)
{
    const std::lock_guard<std::mutex> hold(lock_);
    state_ = state;
}

void GDX9RenderTargets::detach(const GDX9RenderState* state)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (state_ != state)
        return;
    for (GDX9RenderTarget* target : targets_)
        target->release();
    state_ = nullptr;
}

void GDX9RenderTargets::add(GDX9RenderTarget* target)
{
    const std::lock_guard<std::mutex> hold(lock_);
    targets_.push_back(target);
}

void GDX9RenderTargets::remove(GDX9RenderTarget* target)
{
    const std::lock_guard<std::mutex> hold(lock_);
    std::erase(targets_, target);
}

void GDX9RenderTargets::releaseAll()
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (GDX9RenderTarget* target : targets_)
        target->release();
}

GDX9RenderTarget::GDX9RenderTarget(std::shared_ptr<GDX9RenderTargets> owner) : owner_(std::move(owner))
{
    targets_.target = &handle_;
    if (owner_)
        owner_->add(this);
}

GDX9RenderTarget::~GDX9RenderTarget()
{
    if (owner_)
        owner_->remove(this);
    release();
}

void GDX9RenderTarget::release()
{
    unbind();
    handle_.release();
}

bool GDX9RenderTarget::makeTexture(GDX9RenderState& state)
{
    GRenderTargetDescription description;
    description.handle = &handle_;
    description.width = width_;
    description.height = height_;
    description.colorFormat = alphaBits_ > 0 ? kPixelRGBA : 0;
    // A depth surface of the target's own size: the window's may be smaller or multisampled.
    description.depthFormat = static_cast<int32_t>(D3DFMT_D24S8);
    if (state.createRenderTarget(description) <= 0)
        return false;
    int32_t made = 0;
    int32_t madeHeight = 0;
    if (!handle_.getTextureSize(made, madeHeight) || made != width_ || madeHeight != height_) {
        handle_.release();
        return false;
    }
    return true;
}

bool GDX9RenderTarget::create(int32_t width, int32_t height, int32_t alphaBits)
{
    release();
    GDX9RenderState* state = owner_ ? owner_->state() : nullptr;
    if (state == nullptr || width < 1 || height < 1)
        return false;
    // Tiles are drawn with the window's viewport rules, so the target is held to the back buffer's size.
    if (state->backBufferWidth > 0)
        width = std::min(width, state->backBufferWidth);
    if (state->backBufferHeight > 0)
        height = std::min(height, state->backBufferHeight);
    width_ = width;
    height_ = height;
    alphaBits_ = alphaBits;
    return makeTexture(*state);
}

bool GDX9RenderTarget::bind()
{
    GDX9RenderState* state = owner_ ? owner_->state() : nullptr;
    if (bound_ || state == nullptr || width_ < 1 || height_ < 1)
        return false;
    if (!handle_.isValid() && !makeTexture(*state))
        return false;
    bound_ = state->setRenderTargets(targets_) > 0;
    return bound_;
}

void GDX9RenderTarget::unbind()
{
    if (!bound_)
        return;
    bound_ = false;
    if (GDX9RenderState* state = owner_ ? owner_->state() : nullptr)
        state->restoreRenderTargets(targets_);
}
