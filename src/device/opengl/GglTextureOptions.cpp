#include "device/opengl/GglTextureOptions.h"

void GglTextureOptions::setDefaults()
{
    GTextureOptions::setDefaults();
    flags = kOpenGLFlags;
    minFilter = GL_NEAREST;
    magFilter = GL_NEAREST;
    clampMode = GL_CLAMP_TO_EDGE;
    borderColor[0] = borderColor[1] = borderColor[2] = 0.0f;
    borderColor[3] = 1.0f;
    defaultEnvMode = GL_MODULATE;
    envModes[0] = GL_MODULATE;
    envModes[1] = GL_DECAL;
}

bool GglTextureOptions::needsMipmaps() const
{
    return !mipmapsOff && (minFilter > GL_LINEAR || mipmapsForced);
}
