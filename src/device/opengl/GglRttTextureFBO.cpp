/*
 * Builds a texture, an optional depth renderbuffer and the framebuffer that joins them, and later
 * binds, re-attaches or deletes them. The entry points come from the virtual calls(), so a derived
 * class runs the same steps through another set. create() hands over to build(), which allocates
 * the texture, attaches it and puts the previous framebuffer back. The attach methods and
 * isComplete act on whichever framebuffer is bound, so bindFramebuffer comes first.
 */
#include "device/opengl/GglRttTextureFBO.h"

#include <algorithm>

#include "device/opengl/GglRenderState.h"

// generateMipmap is left out of the test on purpose of use: build() checks it separately and goes
// without mipmaps when it is null.
bool GglRttTextureFBO::FramebufferCalls::complete() const
{
    return genFramebuffers && bindFramebuffer && deleteFramebuffers && framebufferTexture2D && genRenderbuffers &&
           bindRenderbuffer && deleteRenderbuffers && renderbufferStorage && framebufferRenderbuffer &&
           checkFramebufferStatus;
}

GglRttTextureFBO::FramebufferCalls GglRttTextureFBO::calls(const GglRenderState& state) const
{
    FramebufferCalls entries;
    entries.genFramebuffers = state.glGenFramebuffers;
    entries.bindFramebuffer = state.glBindFramebuffer;
    entries.deleteFramebuffers = state.glDeleteFramebuffers;
    entries.framebufferTexture2D = state.glFramebufferTexture2D;
    entries.genRenderbuffers = state.glGenRenderbuffers;
    entries.bindRenderbuffer = state.glBindRenderbuffer;
    entries.deleteRenderbuffers = state.glDeleteRenderbuffers;
    entries.renderbufferStorage = state.glRenderbufferStorage;
    entries.framebufferRenderbuffer = state.glFramebufferRenderbuffer;
    entries.checkFramebufferStatus = state.glCheckFramebufferStatus;
    entries.generateMipmap = state.glGenerateMipmap;
    return entries;
}

// Codes not listed answer 0. build() asks only whether the result is nonzero, to decide on the
// stencil attachment.
int32_t GglRttTextureFBO::stencilBitsOfDepthFormat(int32_t depthFormat)
{
    switch (depthFormat) {
    case 73:
        return 1;
    case 75:
        return 8;
    case 79:
        return 4;
    default:
        return 0;
    }
}

// Codes with no case of their own get the unsized GL_DEPTH_COMPONENT, which leaves the precision
// to the driver. The result serves both as renderbuffer storage and as the internal format of a
// depth texture.
GLenum GglRttTextureFBO::renderbufferFormat(int32_t depthFormat)
{
    switch (depthFormat) {
    case 70:
    case 80:
        return GL_DEPTH_COMPONENT16;
    case 71:
    case 82:
        return GL_DEPTH_COMPONENT32;
    case 73:
    case 75:
    case 79:
    case 83:
        return GL_DEPTH24_STENCIL8;
    case 77:
        return GL_DEPTH_COMPONENT24;
    default:
        return GL_DEPTH_COMPONENT;
    }
}

int32_t GglRttTextureFBO::create(GglRenderState& state, int32_t, int32_t colorFormat, int32_t depthFormat,
                                 int32_t width, int32_t height, uint32_t creation)
{
    return build(state, colorFormat, depthFormat, width, height, creation, false, GL_RGB);
}

int32_t GglRttTextureFBO::build(GglRenderState& state, int32_t colorFormat, int32_t depthFormat, int32_t width,
                                int32_t height, uint32_t creation, bool cube, GLint defaultInternal)
{
    const FramebufferCalls gl = calls(state);
    // Refused before any GL object is made, so this -1 leaves nothing to release.
    if (!gl.complete() || width < 1 || height < 1)
        return -1;
    const GLenum depthStorage = renderbufferFormat(depthFormat);
    GLenum format = GL_RGB;
    GLint internal = defaultInternal;
    GLenum type = GL_UNSIGNED_BYTE;
    bool alpha = false;
    // The translation may have written some of its outputs before failing, so all four are set
    // back to the defaults.
    if (!state.glFormatForPixelFormat(colorFormat, false, format, internal, type, alpha)) {
        format = GL_RGB;
        internal = defaultInternal;
        type = GL_UNSIGNED_BYTE;
        alpha = false;
    }
    setAlpha(alpha);
    target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // The calls below work on the bound texture, and glName is attached to the framebuffer further
    // down, so the texture must be bound and named by then.
    state.bindTexture(this);

    GLint maxSize = 0;
    state.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    // A limit that could not be read must not shrink the texture to nothing; the larger side is
    // used, which clamps neither.
    if (maxSize < 1)
        maxSize = std::max(width, height);
    // Each side is clamped on its own. A request of 4096 x 1024 with a limit of 2048 allocates
    // 2048 x 1024, while usedWidth keeps 4096.
    const int32_t textureWidth = std::min(width, maxSize);
    const int32_t textureHeight = std::min(height, maxSize);
    // The size fields are 16 bits wide; a value such as 40000 is held at 32767 instead of wrapping
    // to a negative number.
    usedWidth = static_cast<int16_t>(std::min(width, static_cast<int32_t>(INT16_MAX)));
    usedHeight = static_cast<int16_t>(std::min(height, static_cast<int32_t>(INT16_MAX)));
    allocatedWidth = static_cast<int16_t>(std::min(textureWidth, static_cast<int32_t>(INT16_MAX)));
    allocatedHeight = static_cast<int16_t>(std::min(textureHeight, static_cast<int32_t>(INT16_MAX)));

    const bool depthTexture = (creation & kCreateDepthTexture) != 0;
    if (depthTexture) {
        state.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(depthStorage), textureWidth, textureHeight, 0,
                           GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    } else if (cube) {
        state.glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        state.glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        state.glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        for (GLenum face = 0; face < 6; ++face)
            state.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, internal, textureWidth, textureHeight, 0,
                               format, type, nullptr);
    } else {
        state.glTexImage2D(GL_TEXTURE_2D, 0, internal, textureWidth, textureHeight, 0, format, type, nullptr);
    }
    // The texture has no contents yet; this call allocates the smaller levels. The flag is set
    // first so that applyFilter below can choose a filter that suits mipmaps.
    if ((creation & kCreateFboMipmaps) != 0 && gl.generateMipmap != nullptr) {
        gl.generateMipmap(target);
        flags |= kMipmapped;
    }
    state.applyFilter(state.textureOptions, hasFlag(kMipmapped), target);
    state.applyLodBias();
    state.bindTexture(static_cast<GglTexture*>(nullptr));
    state.glBindTexture(target, 0);

    gl.genFramebuffers(1, &framebuffer);
    GLint previous = 0;
    // Read before the new framebuffer is bound, so the caller's render target can be put back at
    // the end.
    state.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A cube map is attached one face at a time, and the framebuffer starts with the positive X
    // face.
    const GLenum textureTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D;
    gl.framebufferTexture2D(GL_FRAMEBUFFER, depthTexture ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, textureTarget,
                            glName, 0);
    // A framebuffer of depth alone draws and reads no colour, or it is incomplete.
    if (depthTexture) {
        state.glDrawBuffer(GL_NONE);
        state.glReadBuffer(GL_NONE);
    }
    if ((creation & kCreateDepthRenderbuffer) != 0) {
        gl.genRenderbuffers(1, &renderbuffer);
        gl.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        gl.renderbufferStorage(GL_RENDERBUFFER, depthStorage, textureWidth, textureHeight);
        gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
        gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        // Depth and stencil share the one renderbuffer. Format 75 has 8 stencil bits, so it is
        // attached at both points even without the stencil flag.
        if ((creation & kCreateStencilRenderbuffer) != 0 || stencilBitsOfDepthFormat(depthFormat) != 0)
            gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    }
    // The check looks at the bound framebuffer, so it must come before the previous one is put
    // back.
    const GLenum status = gl.checkFramebufferStatus(GL_FRAMEBUFFER);
    gl.bindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        flags &= ~GTexture::kInvalid;
        return 1;
    }
    // The objects made so far stay in framebuffer and renderbuffer, and kInvalid is not cleared.
    // releaseDevice frees them.
    return -1;
}

void GglRttTextureFBO::bindFramebuffer(GglRenderState& state)
{
    if (const FramebufferCalls gl = calls(state); gl.bindFramebuffer != nullptr)
        gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// Binds framebuffer 0, the window's own, and not whatever was bound before bindFramebuffer.
void GglRttTextureFBO::unbindFramebuffer(GglRenderState& state)
{
    if (const FramebufferCalls gl = calls(state); gl.bindFramebuffer != nullptr)
        gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The index is added to GL_COLOR_ATTACHMENT0, so it must be from 0 up to one less than the
// driver's attachment limit.
void GglRttTextureFBO::attachColorTexture(GglRenderState& state, int32_t index, GLuint name)
{
    if (const FramebufferCalls gl = calls(state); gl.framebufferTexture2D != nullptr)
        gl.framebufferTexture2D(GL_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + index), GL_TEXTURE_2D,
                                name, 0);
}

void GglRttTextureFBO::attachDepthTexture(GglRenderState& state, GLuint name)
{
    const FramebufferCalls gl = calls(state);
    if (gl.framebufferTexture2D == nullptr || gl.framebufferRenderbuffer == nullptr)
        return;
    if (name != 0)
        gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, 0);
    else
        gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
}

bool GglRttTextureFBO::isComplete(GglRenderState& state) const
{
    const FramebufferCalls gl = calls(state);
    return gl.checkFramebufferStatus != nullptr && gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Both names are zeroed whether or not they could be deleted, so a repeated call is harmless and
// hasRenderbuffer answers false afterwards.
void GglRttTextureFBO::releaseFramebuffer(GglRenderState& state)
{
    const FramebufferCalls gl = calls(state);
    if (framebuffer != 0 && gl.deleteFramebuffers != nullptr)
        gl.deleteFramebuffers(1, &framebuffer);
    if (renderbuffer != 0 && gl.deleteRenderbuffers != nullptr)
        gl.deleteRenderbuffers(1, &renderbuffer);
    framebuffer = 0;
    renderbuffer = 0;
}

void GglRttTextureFBO::releaseDevice(GglRenderState& state)
{
    // The framebuffer goes first, so it no longer refers to the texture when the base class
    // releases that.
    releaseFramebuffer(state);
    GglTexture::releaseDevice(state);
}
