#pragma once

// A render target over a framebuffer object with the core entry points: a colour (or depth) texture,
// optionally a depth renderbuffer, and the framebuffer that binds them.

#include "device/opengl/GglTexture.h"

class GglRttTextureFBO : public GglTexture {
public:
    // Render-target creation flags: a depth renderbuffer, and it also as the stencil attachment.
    static constexpr uint32_t kCreateDepthRenderbuffer = 0x80;
    static constexpr uint32_t kCreateStencilRenderbuffer = 0x100;

    GglRttTextureFBO() = default;

    // Stencil bits of a depth-format code.
    static int32_t stencilBitsOfDepthFormat(int32_t depthFormat);

    void releaseDevice(GglRenderState& state) override;
    RenderKind renderKind() const override { return RenderKind::framebuffer; }
    bool hasRenderbuffer() const override { return renderbuffer != 0; }

    // 1 when the framebuffer is complete, else -1.
    virtual int32_t create(GglRenderState& state, int32_t kind, int32_t colorFormat, int32_t depthFormat,
                           int32_t width, int32_t height, uint32_t creation);
    virtual void bindFramebuffer(GglRenderState& state);
    virtual void unbindFramebuffer(GglRenderState& state);
    // While the framebuffer is bound: 2D texture name (0: none) as colour attachment index; a depth texture
    // in place of the depth renderbuffer (0 puts the renderbuffer back); whether it is complete.
    void attachColorTexture(GglRenderState& state, int32_t index, GLuint name);
    void attachDepthTexture(GglRenderState& state, GLuint name);
    bool isComplete(GglRenderState& state) const;

    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;

protected:
    // The framebuffer entry points of one kind (core or EXT).
    struct FramebufferCalls {
        PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
        PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
        PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
        PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
        PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
        PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
        PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
        PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
        PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
        PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
        PFNGLGENERATEMIPMAPPROC generateMipmap = nullptr;
        bool complete() const;
    };
    virtual FramebufferCalls calls(const GglRenderState& state) const;

    // The renderbuffer format of a depth-format code.
    static GLenum renderbufferFormat(int32_t depthFormat);
    // The steps of create; cube allocates six faces (EXT kind only), defaultInternal is used for a colour
    // format with no translation.
    int32_t build(GglRenderState& state, int32_t colorFormat, int32_t depthFormat, int32_t width, int32_t height,
                  uint32_t creation, bool cube, GLint defaultInternal);
    void releaseFramebuffer(GglRenderState& state);
};
