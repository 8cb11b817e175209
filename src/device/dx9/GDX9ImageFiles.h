#pragma once
// The image reader's file half over D3DX's image-file loaders, registered by
// the Direct3D 9 back end.

#include "media/image/CDX9ImageReader.h"

class GDX9ImageFiles : public GDeviceImageFiles {
public:
    HRESULT imageInfo(const wchar_t* path, const void* data, uint32_t size, const GImageLoadOptions* options,
                      GDeviceImageInfo& info) override;
    HRESULT createTexture(IDirect3DDevice9* device, const wchar_t* path, const void* data, uint32_t size,
                          const GImageLoadOptions* options, uint32_t levels, int32_t format, int32_t pool,
                          GDeviceImageInfo& info, ComRef<IUnknown>& texture) override;
};
