#include "platform/d3d9/D3D9Pixels.h"

#include "platform/d3d9/D3D9Blocks.h"
#include "platform/d3d9/D3D9Gl.h"
#include "platform/d3d9/GTextureFormats.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint32_t expand(uint32_t value, uint32_t bits)
{
    if (bits == 0)
        return 0;
    const uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

uint32_t narrow(uint32_t value, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    return (value * max + 127) / 255;
}

uint32_t bytesPerPixel(D3DFORMAT format)
{
    return textureFormatBits(format) / 8;
}

}  // namespace

bool d3d9PixelsConvertible(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
    case D3DFMT_A8:
        return true;
    default:
        return false;
    }
}

uint32_t d3d9ReadPixel(D3DFORMAT format, const uint8_t* p)
{
    uint16_t word = 0;
    if (bytesPerPixel(format) == 2)
        std::memcpy(&word, p, 2);
    uint32_t dword = 0;
    if (bytesPerPixel(format) == 4)
        std::memcpy(&dword, p, 4);
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return dword;
    case D3DFMT_X8R8G8B8:
        return dword | 0xFF000000u;
    case D3DFMT_A8B8G8R8:
        return (dword & 0xFF00FF00u) | (dword & 0xFF) << 16 | (dword >> 16 & 0xFF);
    case D3DFMT_X8B8G8R8:
        return 0xFF000000u | (dword & 0x0000FF00u) | (dword & 0xFF) << 16 | (dword >> 16 & 0xFF);
    case D3DFMT_R8G8B8:
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    case D3DFMT_R5G6B5:
        return 0xFF000000u | expand(word >> 11, 5) << 16 | expand(word >> 5 & 0x3F, 6) << 8 | expand(word & 0x1F, 5);
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return (format == D3DFMT_X1R5G5B5 || (word & 0x8000) ? 0xFF000000u : 0) | expand(word >> 10 & 0x1F, 5) << 16 |
               expand(word >> 5 & 0x1F, 5) << 8 | expand(word & 0x1F, 5);
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return (format == D3DFMT_X4R4G4B4 ? 0xFF000000u : expand(word >> 12, 4) << 24) |
               expand(word >> 8 & 0xF, 4) << 16 | expand(word >> 4 & 0xF, 4) << 8 | expand(word & 0xF, 4);
    case D3DFMT_L8:
        return 0xFF000000u | uint32_t(p[0]) * 0x010101u;
    case D3DFMT_A8L8:
        return uint32_t(p[1]) << 24 | uint32_t(p[0]) * 0x010101u;
    case D3DFMT_A8:
        return uint32_t(p[0]) << 24;
    default:
        return 0;
    }
}

void d3d9WritePixel(D3DFORMAT format, uint32_t argb, uint8_t* p)
{
    const uint32_t a = argb >> 24, r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    uint16_t word = 0;
    uint32_t dword = 0;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        dword = argb;
        break;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        dword = a << 24 | b << 16 | g << 8 | r;
        break;
    case D3DFMT_R8G8B8:
        p[0] = uint8_t(b);
        p[1] = uint8_t(g);
        p[2] = uint8_t(r);
        return;
    case D3DFMT_R5G6B5:
        word = uint16_t(narrow(r, 5) << 11 | narrow(g, 6) << 5 | narrow(b, 5));
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        word = uint16_t((a >= 128 ? 0x8000 : 0) | narrow(r, 5) << 10 | narrow(g, 5) << 5 | narrow(b, 5));
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        word = uint16_t(narrow(a, 4) << 12 | narrow(r, 4) << 8 | narrow(g, 4) << 4 | narrow(b, 4));
        break;
    case D3DFMT_L8:
        p[0] = uint8_t((r * 77 + g * 151 + b * 28) >> 8);
        return;
    case D3DFMT_A8L8:
        p[0] = uint8_t((r * 77 + g * 151 + b * 28) >> 8);
        p[1] = uint8_t(a);
        return;
    case D3DFMT_A8:
        p[0] = uint8_t(a);
        return;
    default:
        return;
    }
    if (bytesPerPixel(format) == 2)
        std::memcpy(p, &word, 2);
    else
        std::memcpy(p, &dword, 4);
}

namespace {

// Compressed sides go through 0xAARRGGBB pixels.
bool copyThroughBlocks(const D3D9PixelRect& source, const D3D9PixelRect& destination, bool filter)
{
    std::vector<uint32_t> decoded;
    D3D9PixelRect from = source;
    if (d3d9BlocksSupported(source.format)) {
        if (!d3d9DecodeBlocks(source, decoded))
            return false;
        from = {D3DFMT_A8R8G8B8, reinterpret_cast<uint8_t*>(decoded.data()), source.width * 4, source.width,
                source.height};
    }
    if (!d3d9BlocksSupported(destination.format))
        return d3d9CopyPixels(from, destination, filter);
    std::vector<uint32_t> scaled(size_t(destination.width) * destination.height);
    const D3D9PixelRect middle{D3DFMT_A8R8G8B8, reinterpret_cast<uint8_t*>(scaled.data()), destination.width * 4,
                               destination.width, destination.height};
    return d3d9CopyPixels(from, middle, filter) && d3d9EncodeBlocks(scaled, destination.width, destination.height,
                                                                    destination);
}

}  // namespace

bool d3d9CopyPixels(const D3D9PixelRect& source, const D3D9PixelRect& destination, bool filter)
{
    if (source.width == 0 || source.height == 0 || destination.width == 0 || destination.height == 0)
        return false;
    const bool sameSize = source.width == destination.width && source.height == destination.height;
    if (source.format == destination.format && sameSize) {
        const uint32_t rowBytes = d3d9RowPitch(source.format, source.width);
        const uint32_t rows = d3d9RowCount(source.format, source.height);
        for (uint32_t y = 0; y < rows; ++y)
            std::memmove(destination.bits + size_t(y) * destination.pitch, source.bits + size_t(y) * source.pitch,
                         rowBytes);
        return true;
    }
    const auto isArgb32 = [](D3DFORMAT format) {
        return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    };
    if (sameSize && isArgb32(source.format) && isArgb32(destination.format)) {
        // Read-backs of the back buffer: whole rows, an X8 source reading as opaque.
        const uint32_t alpha = source.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        for (uint32_t y = 0; y < source.height; ++y) {
            const uint8_t* in = source.bits + size_t(y) * source.pitch;
            uint8_t* out = destination.bits + size_t(y) * destination.pitch;
            for (uint32_t x = 0; x < source.width; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, in + size_t(x) * 4, 4);
                value |= alpha;
                std::memcpy(out + size_t(x) * 4, &value, 4);
            }
        }
        return true;
    }
    if (d3d9BlocksSupported(source.format) || d3d9BlocksSupported(destination.format))
        return copyThroughBlocks(source, destination, filter);
    if (!d3d9PixelsConvertible(source.format) || !d3d9PixelsConvertible(destination.format))
        return false;
    const uint32_t sourceStep = bytesPerPixel(source.format);
    const uint32_t destinationStep = bytesPerPixel(destination.format);
    for (uint32_t y = 0; y < destination.height; ++y) {
        const uint32_t y0 = uint32_t(uint64_t(y) * source.height / destination.height);
        const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * source.height / destination.height));
        uint8_t* out = destination.bits + size_t(y) * destination.pitch;
        for (uint32_t x = 0; x < destination.width; ++x) {
            const uint32_t x0 = uint32_t(uint64_t(x) * source.width / destination.width);
            uint32_t argb = 0;
            if (filter && !sameSize) {
                const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * source.width / destination.width));
                uint64_t sum[4] = {};
                for (uint32_t sy = y0; sy < y1; ++sy) {
                    for (uint32_t sx = x0; sx < x1; ++sx) {
                        const uint32_t value =
                            d3d9ReadPixel(source.format, source.bits + size_t(sy) * source.pitch + sx * sourceStep);
                        for (int c = 0; c < 4; ++c)
                            sum[c] += value >> (c * 8) & 0xFF;
                    }
                }
                const uint64_t count = uint64_t(y1 - y0) * (x1 - x0);
                for (int c = 0; c < 4; ++c)
                    argb |= uint32_t((sum[c] + count / 2) / count) << (c * 8);
            } else {
                argb = d3d9ReadPixel(source.format, source.bits + size_t(y0) * source.pitch + x0 * sourceStep);
            }
            d3d9WritePixel(destination.format, argb, out + x * destinationStep);
        }
    }
    return true;
}
