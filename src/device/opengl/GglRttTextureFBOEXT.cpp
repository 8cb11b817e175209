/*
 * Runs the inherited framebuffer steps through the EXT entry points, which it supplies by
 * overriding calls(). create() also decides between a 2D and a cube texture and records the
 * attachment limit in the render state. The two attach methods swap the image drawn into, and need
 * this framebuffer to be bound beforehand.
 */
#include "device/opengl/GglRttTextureFBOEXT.h"

#include "device/opengl/GglRenderState.h"

// build() and the inherited bind, attach and release methods fetch their functions here, so
// objects are made and deleted by the same set.
GglRttTextureFBO::FramebufferCalls GglRttTextureFBOEXT::calls(const GglRenderState& state) const
{
    FramebufferCalls entries;
    entries.genFramebuffers = state.glGenFramebuffersEXT;
    entries.bindFramebuffer = state.glBindFramebufferEXT;
    entries.deleteFramebuffers = state.glDeleteFramebuffersEXT;
    entries.framebufferTexture2D = state.glFramebufferTexture2DEXT;
    entries.genRenderbuffers = state.glGenRenderbuffersEXT;
    entries.bindRenderbuffer = state.glBindRenderbufferEXT;
    entries.deleteRenderbuffers = state.glDeleteRenderbuffersEXT;
    entries.renderbufferStorage = state.glRenderbufferStorageEXT;
    entries.framebufferRenderbuffer = state.glFramebufferRenderbufferEXT;
    entries.checkFramebufferStatus = state.glCheckFramebufferStatusEXT;
    entries.generateMipmap = state.glGenerateMipmapEXT;
    return entries;
}

int32_t GglRttTextureFBOEXT::create(GglRenderState& state, int32_t kind, int32_t colorFormat, int32_t depthFormat,
                                    int32_t width, int32_t height, uint32_t creation)
{
    const bool cube = kind == kKindCube;
    textureKind = static_cast<int16_t>(kind);
    state.glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &state.maxColorAttachments);
    // A colour format with no translation falls back to GL_RGBA8 here, where the core class uses
    // GL_RGB.
    return build(state, colorFormat, depthFormat, width, height, creation, cube, GL_RGBA8);
}

void GglRttTextureFBOEXT::bindFramebuffer(GglRenderState& state)
{
    GglRttTextureFBO::bindFramebuffer(state);
}

void GglRttTextureFBOEXT::unbindFramebuffer(GglRenderState& state)
{
    GglRttTextureFBO::unbindFramebuffer(state);
}

void GglRttTextureFBOEXT::releaseDevice(GglRenderState& state)
{
    GglRttTextureFBO::releaseDevice(state);
}

// Faces follow GL's order of +X, -X, +Y, -Y, +Z, -Z, whose constants are consecutive: face 3 is
// negative Y. Other numbers leave the attachment as it is.
void GglRttTextureFBOEXT::attachCubeFace(GglRenderState& state, int32_t face)
{
    if (face < 0 || face > 5 || state.glFramebufferTexture2DEXT == nullptr)
        return;
    state.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                    static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), glName, 0);
}

void GglRttTextureFBOEXT::attachColor(GglRenderState& state, int32_t index, const GglTexture& texture)
{
    // Indices 0 to 15 are accepted; anything else returns without touching the attachments.
    if (index < 0 || index >= 16 || state.glFramebufferTexture2DEXT == nullptr)
        return;
    state.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + index), target,
                                    texture.glName, 0);
}
