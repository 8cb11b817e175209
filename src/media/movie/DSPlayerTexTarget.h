#pragma once
// What a movie player with texture output fills: a device texture of the render back end, which takes the
// renderer's texture by reference (no pixels are copied) with the sizes and layout of the frame.

#include <cstdint>

#include "platform/d3d9/D3D9.h"

struct DSPlayerTexFrame {
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    D3DFORMAT format = 0;
    bool topDown = false;
    bool hasAlpha = false;
};

class DSPlayerTexTarget {
public:
    // Lets the texture held go and keeps texture (a reference of its own) as a 2D texture of frame's layout.
    virtual void takeMovieTexture(IDirect3DTexture9* texture, const DSPlayerTexFrame& frame) = 0;

protected:
    ~DSPlayerTexTarget() = default;
};
