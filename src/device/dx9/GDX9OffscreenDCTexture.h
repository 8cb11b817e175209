#pragma once
// A texture that GDI draws into: gdiSurface is a plain surface whose device context takes the drawing and
// updateFromGdiSurface copies it into the texture. It starts with a placeholder, "Updating ..." centred on a
// light-grey box. scaled: the texture is smaller than the drawn image.

#include "device/dx9/GDX9Texture.h"

class GDX9RenderState;

class GDX9OffscreenDCTexture final : public GDX9Texture {
public:
    struct Creation {
        D3DFORMAT surfaceFormat = D3DFMT_X8R8G8B8;
        D3DFORMAT textureFormat = D3DFMT_X8R8G8B8;
        int32_t imageWidth = 0;
        int32_t imageHeight = 0;
        int32_t textureWidth = 0;
        int32_t textureHeight = 0;
        uint32_t flags = 0;
    };

    ~GDX9OffscreenDCTexture() override;
    void releaseDeviceTexture() override;

    // The texture and its GDI surface, the placeholder drawn and copied in; false, marked failed, when the
    // texture or the surface cannot be made.
    bool create(GDX9RenderState& state, const Creation& creation);
    // Copies the GDI surface into level 0 (and the levels below when mip-mapped).
    HRESULT updateFromGdiSurface(GDX9RenderState& state);
    // Draws the placeholder into the GDI surface.
    HRESULT drawPlaceholder();

    IDirect3DSurface9* gdiSurface = nullptr;
    bool scaled = false;

private:
    int32_t imageWidth_ = 0;
    int32_t imageHeight_ = 0;
};
