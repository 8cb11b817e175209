#pragma once

// The second interface of a buffer texture node: an embedding application writes pixel rows or rectangles
// into the node's texture from its own threads. Reference counting and QueryInterface go to the node.

#include <cstdint>

#include "platform/com/IDispatch.h"

extern const IID IID_IBufferTexture;

struct IBufferTexture : IDispatch {
    virtual HRESULT resize(int32_t width, int32_t height, int32_t levels, int32_t format, int32_t reserved) = 0;
    virtual HRESULT getDesc(int32_t* width, int32_t* height, int32_t* levels, int32_t* format) = 0;
    virtual HRESULT hasTexture(int32_t* value) = 0;
    virtual HRESULT writeLevel(int32_t level, int32_t reserved, const void* pixels, int32_t pitch) = 0;
    virtual HRESULT writeRect(int32_t width, int32_t height, int32_t level, int32_t sourceFormat, int32_t reserved,
                              const void* pixels, int32_t pitch) = 0;
    virtual HRESULT getDeviceTexture(IUnknown** texture) = 0;

protected:
    ~IBufferTexture() = default;
};
