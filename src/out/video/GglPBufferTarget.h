#pragma once

// The OpenGL off-screen target of the render-to-bitmap method: a pixel buffer that draws with the
// context current when it is made, so the render state's textures, buffers and held state stay valid
// while a frame goes to the buffer.

#include <cstdint>

#include "out/video/PBufferEx.h"
#include "traversal/GOffscreenTarget.h"

class GglRenderState;

class GglPBufferTarget : public GOffscreenTarget {
public:
    // gl: the render state whose context is current while the target is made and used; not owned.
    explicit GglPBufferTarget(GglRenderState& gl);
    ~GglPBufferTarget() override;
    GglPBufferTarget(const GglPBufferTarget&) = delete;
    GglPBufferTarget& operator=(const GglPBufferTarget&) = delete;

    bool create(int32_t width, int32_t height, int32_t alphaBits) override;
    int32_t width() const override { return buffer_.handle ? buffer_.width : 0; }
    int32_t height() const override { return buffer_.handle ? buffer_.height : 0; }
    bool bind() override;
    void unbind() override;
    bool sharesTextures() const override { return true; }

private:
    GglRenderState& gl_;
    PBufferEx buffer_;
    HDC savedDc_ = nullptr;
    HGLRC savedContext_ = nullptr;
    bool bound_ = false;
};
