#pragma once
// The Direct3D 9 device texture: one base texture (2D, cube or volume) with the pool it was made in. It
// holds one reference to the Direct3D texture; setDeviceTexture takes a new one and lets the old go.

#include "media/movie/DSPlayerTexTarget.h"
#include "platform/d3d9/D3D9.h"
#include "traversal/GTexture.h"

class GDX9Texture : public GTexture, public DSPlayerTexTarget {
public:
    GDX9Texture() = default;
    ~GDX9Texture() override;

    HRESULT queryDeviceInterface(REFIID iid, void** object) const override;
    void releaseDeviceTexture() override;
    bool dropOnBindFailure() const override { return false; }
    int32_t addMemoryStatistics(GTextureMemoryStatistics* statistics) const override;
    int32_t setLOD(int32_t level) override;
    int32_t getLOD() const override;
    int32_t getLevelCount() const override;
    bool isValid() const override;
    // From the flags creation left: 0x4 alpha, 0x20 grey.
    bool hasAlpha() const override { return (flags & 0x4u) != 0; }
    bool isGrey() const override { return (flags & 0x20u) != 0; }

    // Releases the texture held, then keeps texture (a reference of its own) and its pool.
    bool setDeviceTexture(IDirect3DBaseTexture9* texture, D3DPOOL pool);
    // A movie frame's texture: kind 2D, the frame's sizes and format, 0x200 when stored top row first and 0x4
    // when it has alpha; the names go.
    void takeMovieTexture(IDirect3DTexture9* texture, const DSPlayerTexFrame& frame) override;
    IDirect3DBaseTexture9* deviceTexture() const { return texture_; }
    // The source file the texture code's failure reports name.
    static constexpr const char* kReportSource = "..\\..\\out\\video\\dx9\\dx9texture";
    // Whether textures of the format carry alpha.
    static bool formatHasAlpha(D3DFORMAT format);
    D3DPOOL pool() const { return pool_; }

private:
    IDirect3DBaseTexture9* texture_ = nullptr;
    D3DPOOL pool_ = 0;
};
