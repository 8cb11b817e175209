#pragma once
// Small DDS files built in memory for the loader and texture tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/image/GImageBuffer.h"
#include "platform/dds/DdsImage.h"

namespace ddstest {

using Bytes = std::vector<uint8_t>;

struct DdsFixture {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t depth = 0;
    uint32_t levels = 0;  // 0: no mip-map count in the header
    GDdsPixelFormat pixelFormat;
    uint32_t caps2 = 0;
    Bytes payload;
};

inline void putWord(Bytes& out, size_t at, uint32_t value)
{
    for (int32_t i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

inline Bytes makeDds(const DdsFixture& fixture)
{
    Bytes out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    putWord(out, 4, 124);
    uint32_t flags = 0x1007;
    if (fixture.levels > 0)
        flags |= 0x20000;
    if (fixture.depth > 0)
        flags |= 0x800000;
    putWord(out, 8, flags);
    putWord(out, 12, fixture.height);
    putWord(out, 16, fixture.width);
    putWord(out, 24, fixture.depth);
    putWord(out, 28, fixture.levels);
    const GDdsPixelFormat& p = fixture.pixelFormat;
    const uint32_t words[8] = {p.size, p.flags, p.fourCC, p.rgbBitCount, p.redMask, p.greenMask, p.blueMask,
                               p.alphaMask};
    for (size_t i = 0; i < 8; ++i)
        putWord(out, 76 + 4 * i, words[i]);
    putWord(out, 108, 0x1000);
    putWord(out, 112, fixture.caps2);
    // Grown then copied: GCC 12 at -O3 misreads an insert at the end of the 128 header bytes as out of bounds.
    const size_t header = out.size();
    out.resize(header + fixture.payload.size());
    std::copy(fixture.payload.begin(), fixture.payload.end(), out.begin() + static_cast<std::ptrdiff_t>(header));
    return out;
}

inline GDdsPixelFormat formatRecord(int32_t format) { return *ddsPixelFormatOf(format); }

// A DXT1 block of one 5-6-5 colour.
inline void appendSolidDxt1(Bytes& out, uint16_t color)
{
    const uint8_t block[8] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                              static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), 0, 0, 0, 0};
    out.insert(out.end(), block, block + 8);
}

// A DXT5 block of one alpha and one 5-6-5 colour.
inline void appendSolidDxt5(Bytes& out, uint8_t alpha, uint16_t color)
{
    const uint8_t alphaPart[8] = {alpha, alpha, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), alphaPart, alphaPart + 8);
    appendSolidDxt1(out, color);
}

// The loaders' classifier: the header record through the image buffer's format table.
inline int32_t classify(const dds::PixelFormatRecord& r)
{
    std::string name;
    return pixelFormatFromDds(GDdsPixelFormat{r.size, r.flags, r.fourCC, r.rgbBitCount, r.redMask, r.greenMask,
                                              r.blueMask, r.alphaMask},
                              name);
}

}  // namespace ddstest
