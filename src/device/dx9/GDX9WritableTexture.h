#pragma once

// The Direct3D 9 texture behind a writable texture: level descriptions, lock-and-copy writes, D3DX rectangle
// loads and re-creation at another size on the same device.

#include "platform/com/ComRef.h"
#include "platform/d3d9/D3D9.h"
#include "traversal/GWritableTexture.h"

class GDX9WritableTexture final : public GWritableTexture {
public:
    explicit GDX9WritableTexture(IDirect3DTexture9* texture) { texture_.assign(texture); }

    HRESULT describe(int32_t& width, int32_t& height, int32_t& levels, int32_t& format) const override;
    HRESULT resized(int32_t width, int32_t height, int32_t levels, int32_t format, uint64_t maxPixels,
                    std::shared_ptr<GWritableTexture>& made) const override;
    HRESULT writeLevel(int32_t level, const void* pixels, int32_t pitch, bool& lost) override;
    HRESULT writeRect(int32_t width, int32_t height, int32_t level, int32_t sourceFormat, const void* pixels,
                      int32_t pitch) override;
    IUnknown* deviceObject() const override { return texture_.get(); }

    IDirect3DTexture9* texture() const { return texture_.get(); }

private:
    ComRef<IDirect3DTexture9> texture_;
};
