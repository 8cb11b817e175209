#pragma once
// A texture drawn into: its level 0 is the render target, or a separate target surface when the device
// cannot draw into such a texture; a depth texture draws through a colour target of its own. depthSurface is
// the depth-stencil surface bound with it (a depth texture's own level 0).

#include "device/dx9/GDX9Texture.h"

class GDX9RttTexture final : public GDX9Texture {
public:
    ~GDX9RttTexture() override;
    void releaseDeviceTexture() override;

    // Creation flags: the whole mip chain; draw with the samples of the bound render target 0.
    static constexpr uint32_t kCreateMipmaps = 0x80000;
    static constexpr uint32_t kCreateMatchMultisample = 0x8000000;

    // The device objects for a width x height target of format (D3DFMT_UNKNOWN: X8R8G8B8, else R5G6B5), a
    // cube map for type 5; with wantDepth a depth-stencil surface of depthFormat (else D16). false, marked
    // failed, when none could be made.
    bool create(IDirect3DDevice9* device, int32_t type, D3DFORMAT format, D3DFORMAT depthFormat, int32_t width,
                int32_t height, bool wantDepth, uint32_t creation = 0);
    // The levels below 0 filtered down from level 0, after it was drawn.
    void fillLevels(IDirect3DDevice9* device);
    // The surface drawn into, with a reference for the caller; null without one.
    IDirect3DSurface9* renderSurface() const;
    bool hasDepthSurface() const override { return depthSurface != nullptr; }

    IDirect3DSurface9* depthSurface = nullptr;
    IDirect3DSurface9* colorSurface = nullptr;
    IDirect3DSurface9* targetSurface = nullptr;
    bool isDepthTexture = false;

private:
    mutable IDirect3DSurface9* levelSurface_ = nullptr;
};
