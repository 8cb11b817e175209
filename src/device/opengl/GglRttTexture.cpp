/*
 * Takes a pixel-buffer render target apart in a fixed order: the image bound to the texture goes
 * back to WGL, then the pixel buffer is released, then the texture name.
 */
#include "device/opengl/GglRttTexture.h"

#include <cstring>

#include "device/opengl/GglRenderState.h"

GglRttTexture::GglRttTexture(GglRenderState& state) : pixelBuffer(&state) {}

GglRttTexture::~GglRttTexture() = default;

void GglRttTexture::releaseBinding(GglRenderState& state)
{
    if (boundName == 0)
        return;
    if (state.wglReleaseTexImageARB != nullptr) {
        bind(state);
        // A failing release leaves nothing to undo.
        state.wglReleaseTexImageARB(pixelBuffer.handle, boundBuffer);
    }
    // Cleared even without the WGL entry point, so a second call does nothing.
    boundName = 0;
}

void GglRttTexture::releaseDevice(GglRenderState& state)
{
    releaseBinding(state);
    pixelBuffer.release();
    const auto* vendor = reinterpret_cast<const char*>(state.glGetString != nullptr ? state.glGetString(GL_VENDOR)
                                                                                    : nullptr);
    // That vendor's driver deletes the name with the pixel buffer.
    if (vendor != nullptr && std::strstr(vendor, "ATI") != nullptr) {
        // Zeroed so the name is not deleted a second time. The base release is skipped, so the
        // reloadable flag is set here.
        glName = 0;
        flags |= kReloadable;
        return;
    }
    GglTexture::releaseDevice(state);
}
