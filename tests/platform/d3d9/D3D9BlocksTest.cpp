/*
 * Runs pixels through the block encoder, the decoder and the copier and compares the outcome with
 * the source, within a tolerance where the format loses precision. The tests own the buffers; a
 * D3D9PixelRect describes one by format, address, pitch and size. The size is in pixels for block
 * formats too, while their pitch counts the bytes of one row of 4 x 4 blocks.
 */
#include "platform/d3d9/D3D9Blocks.h"
#include "platform/d3d9/D3D9Pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Takes the channels apart and subtracts them as signed ints, so a larger second value does not
// wrap and no borrow reaches the next channel. A difference equal to the tolerance passes.
bool closeArgb(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

TEST(D3D9Blocks, EncodedBlocksDecodeToTheirColoursAndAlpha)
{
    // 6 x 5 pixels: two colours a block row, so each block holds its two end
    // colours exactly; edge blocks are padded from the last row and column.
    struct Case {
        D3DFORMAT format;
        uint32_t left;
        uint32_t right;
        int tolerance;
    };
    // DXT3 gets a tolerance of 9 because its alpha has four bits, which lie 17 apart when widened
    // to eight: 0x80 = 128 falls between 119 and 136, up to 9 away.
    for (const Case& c : {Case{D3DFMT_DXT1, 0xFFFF0000u, 0xFF00FF00u, 8}, Case{D3DFMT_DXT1, 0xFF0000FFu, 0u, 8},
                          Case{D3DFMT_DXT1, 0u, 0xFFFFFF00u, 8}, Case{D3DFMT_DXT3, 0x80FF0000u, 0xFF0000FFu, 9},
                          Case{D3DFMT_DXT5, 0x40FFFFFFu, 0xC0000000u, 8}}) {
        const uint32_t width = 6;
        const uint32_t height = 5;
        std::vector<uint32_t> argb(width * height);
        for (uint32_t i = 0; i < argb.size(); ++i)
            argb[i] = i % width < 2 ? c.left : c.right;
        const uint32_t blockBytes = c.format == D3DFMT_DXT1 ? 8 : 16;
        // 6 x 5 pixels round up to 2 x 2 blocks.
        std::vector<uint8_t> blocks(2 * 2 * blockBytes);
        const D3D9PixelRect packed{c.format, blocks.data(), 2 * blockBytes, width, height};
        ASSERT_TRUE(d3d9EncodeBlocks(argb, width, height, packed));
        std::vector<uint32_t> decoded;
        ASSERT_TRUE(d3d9DecodeBlocks(packed, decoded));
        ASSERT_EQ(decoded.size(), argb.size());
        for (uint32_t i = 0; i < argb.size(); ++i)
            ASSERT_TRUE(closeArgb(decoded[i], argb[i], c.tolerance))
                << c.format << " pixel " << i << std::hex << " " << decoded[i] << " for " << argb[i];
    }
}

TEST(D3D9Blocks, CopiesConvertToAndFromBlocks)
{
    std::vector<uint32_t> argb(8 * 8, 0xFF2040C0u);
    std::vector<uint8_t> blocks(4 * 8);
    const D3D9PixelRect source{D3DFMT_A8R8G8B8, reinterpret_cast<uint8_t*>(argb.data()), 8 * 4, 8, 8};
    const D3D9PixelRect packed{D3DFMT_DXT1, blocks.data(), 2 * 8, 8, 8};
    ASSERT_TRUE(d3d9CopyPixels(source, packed, false));
    // The image is one flat colour, so halving 8 x 8 to 4 x 4 leaves it as it is and the tolerance
    // covers the block format's rounding alone.
    std::vector<uint32_t> back(4 * 4);
    // Decoded and halved in one copy.
    ASSERT_TRUE(d3d9CopyPixels(packed, {D3DFMT_A8R8G8B8, reinterpret_cast<uint8_t*>(back.data()), 4 * 4, 4, 4}, true));
    for (uint32_t pixel : back)
        EXPECT_TRUE(closeArgb(pixel, 0xFF2040C0u, 8)) << std::hex << pixel;
    // A format without blocks is refused as the encoder's target.
    EXPECT_FALSE(d3d9EncodeBlocks(argb, 8, 8, {D3DFMT_A8R8G8B8, blocks.data(), 16, 8, 8}));
}

// Back-buffer read-backs copy 32-bit rows between the two ARGB layouts: an X8 source reads opaque, padding
// past each row is left alone.
TEST(D3D9Pixels, ArgbRowsCopyBetweenTheTwoLayouts)
{
    struct Case {
        D3DFORMAT from;
        D3DFORMAT to;
        uint32_t expected;
    };
    for (const Case& c : {Case{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0xFF123456u},
                          Case{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, 0x00123456u},
                          Case{D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0x00123456u}}) {
        std::vector<uint32_t> source(3 * 2, 0x00123456u);
        // Rows hold four pixels where three are copied: the fourth is padding and has to keep this
        // marker.
        std::vector<uint32_t> destination(4 * 2, 0xDEADBEEFu);
        const D3D9PixelRect from{c.from, reinterpret_cast<uint8_t*>(source.data()), 12, 3, 2};
        const D3D9PixelRect to{c.to, reinterpret_cast<uint8_t*>(destination.data()), 16, 3, 2};
        ASSERT_TRUE(d3d9CopyPixels(from, to, false));
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(destination[y * 4 + x], c.expected) << c.from << " to " << c.to;
            EXPECT_EQ(destination[y * 4 + 3], 0xDEADBEEFu);
        }
    }
}

}  // namespace
