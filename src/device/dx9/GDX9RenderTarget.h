#pragma once
// The Direct3D 9 off-screen target of the render-to-bitmap method: a render-target texture of the render
// state, with a depth surface of its own, bound in place of the back buffer while a frame's tiles draw.
// It is no larger than the back buffer, so a tile's viewport always fits the window's.

#include "traversal/GOffscreenTarget.h"
#include "traversal/GRenderTargets.h"
#include "traversal/GTextureHandle.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class GDX9RenderState;
class GDX9RenderTarget;

// The targets of one device and the render state they draw with. The render state leaves before it goes
// and the targets' textures go with it, so a target kept past it (by a kept bitmap method) touches nothing.
class GDX9RenderTargets {
public:
    void attach(GDX9RenderState* state);
    // Empties every target and forgets state when it is the one attached.
    void detach(const GDX9RenderState* state);
    void add(GDX9RenderTarget* target);
    void remove(GDX9RenderTarget* target);
    // Empties every target; they make a texture again at their next create.
    void releaseAll();
    GDX9RenderState* state() const { return state_; }

private:
    std::mutex lock_;
    GDX9RenderState* state_ = nullptr;
    std::vector<GDX9RenderTarget*> targets_;
};

class GDX9RenderTarget : public GOffscreenTarget {
public:
    explicit GDX9RenderTarget(std::shared_ptr<GDX9RenderTargets> owner);
    ~GDX9RenderTarget() override;
    GDX9RenderTarget(const GDX9RenderTarget&) = delete;
    GDX9RenderTarget& operator=(const GDX9RenderTarget&) = delete;

    bool create(int32_t width, int32_t height, int32_t alphaBits) override;
    int32_t width() const override { return handle_.isEmpty() ? 0 : width_; }
    int32_t height() const override { return handle_.isEmpty() ? 0 : height_; }
    // Saves the bound targets and binds this one; a texture lost with the device is made again first.
    bool bind() override;
    void unbind() override;
    bool sharesTextures() const override { return true; }
    bool isBound() const { return bound_; }
    // Drops the texture; called by the owner while the render state still lives.
    void release();

private:
    bool makeTexture(GDX9RenderState& state);

    std::shared_ptr<GDX9RenderTargets> owner_;
    GTextureHandle handle_;
    GRenderTargets targets_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t alphaBits_ = 0;
    bool bound_ = false;
};
