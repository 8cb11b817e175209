#pragma once
// The texture renderer's input pin: what it offers when a graph asks for its preferred types.

#include <cstdint>

#include "platform/dshow/MediaType.h"

class CTextureRendererInputPin {
public:
    // The video type at position (0 to 8: RGB32, ARGB32, RGB24, RGB565, RGB555, ARGB1555, ARGB4444,
    // A2R10G10B10, A2B10G10R10, no format block); VFW_S_NO_MORE_ITEMS past them, E_POINTER without a type.
    HRESULT GetMediaType(int32_t position, MediaType* type) const;

    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
};
