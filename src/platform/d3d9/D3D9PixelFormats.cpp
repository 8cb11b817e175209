#include "platform/d3d9/D3D9PixelFormats.h"

namespace {

constexpr uint32_t kPixelFormatAlphaOnly = 0x2;
constexpr uint32_t kPixelFormatLuminance = 0x20000;

struct PixelFormatRow {
    D3DFORMAT format;
    uint32_t flags;
    uint32_t bits;
    uint32_t red, green, blue, alpha;
};

constexpr PixelFormatRow kPixelFormatRows[] = {
    {D3DFMT_R8G8B8, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_X4R4G4B4, DDPF_RGB, 16, 0xF00, 0xF0, 0xF, 0},
    {D3DFMT_A8B8G8R8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_P8, DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0},
    {D3DFMT_L8, kPixelFormatLuminance, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8L8, kPixelFormatLuminance | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_A8, kPixelFormatAlphaOnly, 8, 0, 0, 0, 0xFF},
};

bool isBlockCompressedCode(uint32_t code)
{
    return code == D3DFMT_DXT1 || code == D3DFMT_DXT2 || code == D3DFMT_DXT3 || code == D3DFMT_DXT4 ||
           code == D3DFMT_DXT5;
}

}  // namespace

D3DFORMAT pixelFormatToD3DFormat(const DDPIXELFORMAT& description)
{
    if ((description.dwFlags & DDPF_FOURCC) != 0)
        return isBlockCompressedCode(description.dwFourCC) ? static_cast<D3DFORMAT>(description.dwFourCC)
                                                           : D3DFMT_UNKNOWN;
    const bool alpha = (description.dwFlags & (DDPF_ALPHAPIXELS | kPixelFormatAlphaOnly)) != 0;
    const uint32_t kind =
        description.dwFlags & (DDPF_RGB | DDPF_PALETTEINDEXED8 | kPixelFormatLuminance | kPixelFormatAlphaOnly);
    for (const PixelFormatRow& row : kPixelFormatRows) {
        if ((row.flags & ~DDPF_ALPHAPIXELS) != kind || row.bits != description.dwRGBBitCount)
            continue;
        if (row.flags == DDPF_PALETTEINDEXED8)
            return row.format;
        if (row.red == description.dwRBitMask && row.green == description.dwGBitMask &&
            row.blue == description.dwBBitMask && row.alpha == (alpha ? description.dwRGBAlphaBitMask : 0))
            return row.format;
    }
    return D3DFMT_UNKNOWN;
}

DDPIXELFORMAT d3dFormatToPixelFormat(D3DFORMAT format)
{
    DDPIXELFORMAT description{sizeof(DDPIXELFORMAT), 0, 0, 0, 0, 0, 0, 0};
    if (isBlockCompressedCode(format)) {
        description.dwFlags = DDPF_FOURCC;
        description.dwFourCC = format;
        return description;
    }
    for (const PixelFormatRow& row : kPixelFormatRows) {
        if (row.format == format)
            return {sizeof(DDPIXELFORMAT), row.flags, 0, row.bits, row.red, row.green, row.blue, row.alpha};
    }
    return description;
}
