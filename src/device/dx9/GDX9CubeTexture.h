#pragma once
// The device texture the render state makes for cube maps; its Direct3D texture is a cube texture.

#include "device/dx9/GDX9Texture.h"

class GDX9CubeTexture : public GDX9Texture {
public:
    GDX9CubeTexture() { textureKind = 5; }
};
