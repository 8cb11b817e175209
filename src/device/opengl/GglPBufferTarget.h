#pragma once

// The OpenGL off-screen target of the render-to-bitmap method: a pixel buffer that draws with the
// context current when it is made, so the render state's textures, buffers and held state stay valid
// while a frame goes to the buffer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/opengl/PBufferEx.h"
#include "traversal/GOffscreenTarget.h"

class GglPBufferTarget;
class GglRenderState;

// The targets made on one render state. Their owner releases them all before the render state goes, so a
// target kept past the device (by a kept bitmap method) touches nothing of it afterwards.
class GglPBufferTargets {
public:
    void add(GglPBufferTarget* target);
    void remove(GglPBufferTarget* target);
    // Frees every target's buffer while the render state still lives; they stay empty afterwards.
    void releaseAll();

private:
    std::mutex lock_;
    std::vector<GglPBufferTarget*> targets_;
};

class GglPBufferTarget : public GOffscreenTarget {
public:
    // gl: the render state whose context is current while the target is made and used; not owned. owner,
    // when given, detaches the target before the render state goes.
    explicit GglPBufferTarget(GglRenderState& gl, std::shared_ptr<GglPBufferTargets> owner = nullptr);
    ~GglPBufferTarget() override;
    GglPBufferTarget(const GglPBufferTarget&) = delete;
    GglPBufferTarget& operator=(const GglPBufferTarget&) = delete;

    bool create(int32_t width, int32_t height, int32_t alphaBits) override;
    int32_t width() const override { return buffer_.handle ? buffer_.width : 0; }
    int32_t height() const override { return buffer_.handle ? buffer_.height : 0; }
    bool bind() override;
    void unbind() override;
    bool sharesTextures() const override { return true; }
    // Frees the buffer and lets go of the render state: create and bind fail from now on.
    void detach();

private:
    GglRenderState* gl_;
    std::shared_ptr<GglPBufferTargets> owner_;
    PBufferEx buffer_;
    HDC savedDc_ = nullptr;
    HGLRC savedContext_ = nullptr;
    bool bound_ = false;
};
