#pragma once
// The block-compressed formats DXT1, DXT3 and DXT5 (4 x 4 pixel blocks) to and
// from 0xAARRGGBB pixels.

#include "platform/d3d9/D3D9Pixels.h"

#include <vector>

// Whether blocks of the format are encoded and decoded here.
bool d3d9BlocksSupported(D3DFORMAT format);
// source's blocks (its size rounded up to whole blocks) as 0xAARRGGBB pixels of
// its size, rows top first.
bool d3d9DecodeBlocks(const D3D9PixelRect& source, std::vector<uint32_t>& argb);
// width x height 0xAARRGGBB pixels into destination's blocks; edge blocks
// repeat the last row and column.
bool d3d9EncodeBlocks(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height,
                      const D3D9PixelRect& destination);
