#pragma once

// A device texture that an embedding application writes from its own threads, straight into the device's
// memory. A back end that can write its textures in place hands one out for a texture it made; each call
// locks what it touches itself, so writes may run beside the render thread.

#include <cstdint>
#include <memory>

#include "platform/com/ComTypes.h"

struct IUnknown;

class GWritableTexture {
public:
    virtual ~GWritableTexture() = default;

    // The first level's size and format code, and the level count; the device's error when it cannot tell.
    virtual HRESULT describe(int32_t& width, int32_t& height, int32_t& levels, int32_t& format) const = 0;
    // A new texture on the same device, pool and usage: width, height and format below 1 and levels below 0
    // keep this one's; E_INVALIDARG past maxPixels. The device's result; made holds the texture on success.
    virtual HRESULT resized(int32_t width, int32_t height, int32_t levels, int32_t format, uint64_t maxPixels,
                            std::shared_ptr<GWritableTexture>& made) const = 0;
    // The whole level from rows pitch bytes apart (0: the level's own pitch). lost tells that the texture
    // is gone with its device.
    virtual HRESULT writeLevel(int32_t level, const void* pixels, int32_t pitch, bool& lost) = 0;
    // width x height pixels of sourceFormat at the level's top left, converted to the level's format; pitch 0
    // means rows of width pixels. A rectangle past the level is refused.
    virtual HRESULT writeRect(int32_t width, int32_t height, int32_t level, int32_t sourceFormat,
                              const void* pixels, int32_t pitch) = 0;
    // The device's own object (no reference added).
    virtual IUnknown* deviceObject() const = 0;
};
