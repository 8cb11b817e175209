#pragma once

// A render target over a WGL pixel buffer: drawn into with the buffer's context current, then bound as a
// texture through WGL_ARB_render_texture or, without it, copied into the texture.

#include "device/opengl/GglTexture.h"
#include "device/opengl/PBufferEx.h"

class GglRttTexture : public GglTexture {
public:
    explicit GglRttTexture(GglRenderState& state);
    ~GglRttTexture() override;

    void releaseDevice(GglRenderState& state) override;
    RenderKind renderKind() const override { return RenderKind::pixelBuffer; }
    bool hasRenderbuffer() const override { return hasDepth; }
    // Makes the pixel buffer again when the driver lost it.
    bool restoreIfLost() { return pixelBuffer.restoreIfLost(); }
    // Gives the pixel buffer back to WGL when it is bound as this texture's image.
    void releaseBinding(GglRenderState& state);

    PBufferEx pixelBuffer;
    // The image is copied with glCopyTexImage2D instead of being bound.
    bool copyMode = false;
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    GLenum bufferTarget = GL_TEXTURE_2D;
    bool bufferMipmapped = false;
    bool hasDepth = false;
    // The texture name bound to the pixel buffer (0 when none) and the buffer bound.
    GLuint boundName = 0;
    int32_t boundBuffer = WGL_FRONT_LEFT_ARB;
};
