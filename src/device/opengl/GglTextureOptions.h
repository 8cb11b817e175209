#pragma once

// The OpenGL render state's texture options: the shared ones, then the filters, the wrap mode of units
// that do not repeat, the border colour and the texture-environment modes.

#include "device/opengl/GOpenGLCalls.h"
#include "traversal/GTextureOptions.h"

class GglTextureOptions : public GTextureOptions {
public:
    // The pixel layouts OpenGL takes directly, before the BGRA and ABGR extensions add theirs.
    static constexpr uint32_t kOpenGLFlags = 0x10002504u;

    GglTextureOptions() { setDefaults(); }

    void setDefaults();
    // Mip-maps unless switched off: for a mip-map minification filter, or when forced.
    bool needsMipmaps() const;

    GLenum minFilter = GL_NEAREST;
    GLenum magFilter = GL_NEAREST;
    GLenum clampMode = GL_CLAMP_TO_EDGE;
    GLfloat borderColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    GLenum defaultEnvMode = GL_MODULATE;
    GLenum envModes[2] = {GL_MODULATE, GL_DECAL};
};
