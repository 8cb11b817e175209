#pragma once
// The image files of D3DXImageLoading decoded into faces of mip levels, rows top first, each level packed at
// the format's row pitch. Helpers of D3DXImageLoading.cpp; callers use the D3DX functions.

#include "device/dx9/D3DXImageLoading.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct D3DXDecodedImage {
    struct Level {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 1;
        size_t offset = 0;
    };
    D3DXIMAGE_INFO info{};
    uint32_t faces = 1;
    // faces x info.MipLevels, face-major.
    std::vector<Level> levels;
    std::vector<uint8_t> bytes;

    const Level& level(uint32_t face, uint32_t index) const { return levels[face * info.MipLevels + index]; }
    const uint8_t* pixels(const Level& level) const { return bytes.data() + level.offset; }
};

// The sides and bytes a decode may reach.
struct D3DXDecodeBounds {
    uint32_t maxWidth = 16384;
    uint32_t maxHeight = 16384;
    uint32_t maxDepth = 2048;
    uint64_t cap = uint64_t{16384} * 16384 * 4;
};

// The bytes of a file, or of memory; path (when given) names the same bytes for the readers that read files.
struct D3DXImageSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    const wchar_t* path = nullptr;
};

// Decodes the image (only its information with headerOnly, which the media readers still decode for);
// refusals are recorded in limits. D3DXERR_INVALIDDATA for data no reader takes or that fails to decode.
HRESULT d3dxDecodeImage(const D3DXImageSource& source, const D3DXDecodeBounds& bounds, bool headerOnly,
                        D3DXImageLimits& limits, D3DXDecodedImage& image);

// A view of pixels, rows top first.
struct D3DXPixelView {
    D3DFORMAT format = 0;
    uint8_t* bits = nullptr;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Copies source onto destination scaled to its size (box average when shrinking, unless filter is
// D3DX_FILTER_NONE or D3DX_FILTER_POINT), converting between the 8-bit, 16-bit and float colour formats;
// block formats copy only onto themselves at the same size. colorKey turns matching pixels transparent black.
// False when the formats cannot be converted.
bool d3dxConvertPixels(const D3DXPixelView& source, const D3DXPixelView& destination, uint32_t filter,
                       D3DCOLOR colorKey);
