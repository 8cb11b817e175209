#pragma once
// Pixels of the uncompressed Direct3D formats read as and written from 0xAARRGGBB, and image copies
// with scaling between them, for the layer's CPU copies and the D3DX helpers.

#include "platform/d3d9/D3D9Types.h"

#include <cstdint>

// Whether the format's pixels can be converted (whole bytes a pixel, colour or luminance).
bool d3d9PixelsConvertible(D3DFORMAT format);
uint32_t d3d9ReadPixel(D3DFORMAT format, const uint8_t* pixel);
void d3d9WritePixel(D3DFORMAT format, uint32_t argb, uint8_t* pixel);

struct D3D9PixelRect {
    D3DFORMAT format;
    uint8_t* bits;  // the rectangle's first pixel
    uint32_t pitch;
    uint32_t width;
    uint32_t height;
};

// Copies source onto destination, scaled to its size (point or, with filter, box sampling). Same formats at
// the same size copy bytes (block rows for compressed formats); false when the formats cannot be converted.
bool d3d9CopyPixels(const D3D9PixelRect& source, const D3D9PixelRect& destination, bool filter);
