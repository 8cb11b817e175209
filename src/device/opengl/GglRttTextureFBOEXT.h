/*
 * Declares a framebuffer target that reuses the base class's build steps with other entry points
 * and adds a choice of cube face or colour attachment.
 */
#pragma once

// The framebuffer render target made with the EXT entry points; it also draws into cube faces.

#include "device/opengl/GglRttTextureFBO.h"

class GglRttTextureFBOEXT : public GglRttTextureFBO {
public:
    GglRttTextureFBOEXT() = default;

    void releaseDevice(GglRenderState& state) override;
    RenderKind renderKind() const override { return RenderKind::framebufferExt; }

    int32_t create(GglRenderState& state, int32_t kind, int32_t colorFormat, int32_t depthFormat, int32_t width,
                   int32_t height, uint32_t creation) override;
    void bindFramebuffer(GglRenderState& state) override;
    void unbindFramebuffer(GglRenderState& state) override;
    void attachCubeFace(GglRenderState& state, int32_t face);
    void attachColor(GglRenderState& state, int32_t index, const GglTexture& texture);

protected:
    // The base class calls this for each operation, so replacing it redirects the inherited
    // methods as well.
    FramebufferCalls calls(const GglRenderState& state) const override;
};
