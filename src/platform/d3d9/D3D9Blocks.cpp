/*
 * Converts between 4 x 4 pixel blocks and 0xAARRGGBB pixels. Decoding fills a Block with colours
 * and then, outside DXT1, puts alpha into the top byte; encoding gathers a Block and writes eight
 * bytes of alpha ahead of the eight of colour. Both directions build their tables with palette and
 * alphas, so a change there moves encoder and decoder together. No state is kept between calls.
 */
#include "platform/d3d9/D3D9Blocks.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Block = std::array<uint32_t, 16>;

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha. The low bits are cut, not
// rounded: red 0x80 and 0x87 both give 16.
uint16_t to565(uint32_t argb)
{
    return uint16_t(((argb >> 19 & 0x1F) << 11) | ((argb >> 10 & 0x3F) << 5) | (argb >> 3 & 0x1F));
}

// Repeating each field's top bits in its low bits makes the ends of the range exact: red 31 gives
// 31 << 3 | 31 >> 2 = 255, and 0 stays 0.
uint32_t from565(uint16_t value)
{
    const uint32_t r = value >> 11 & 0x1F;
    const uint32_t g = value >> 5 & 0x3F;
    const uint32_t b = value & 0x1F;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

uint32_t mix(uint32_t a, uint32_t b, uint32_t weightA, uint32_t weightB)
{
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((a >> shift) & 0xFF) * weightA + ((b >> shift) & 0xFF) * weightB) / (weightA + weightB)) << shift;
    return out;
}

uint32_t distance(uint32_t a, uint32_t b)
{
    uint32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        sum += uint32_t(d * d);
    }
    return sum;
}

uint32_t blockBytes(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 ? 8 : 16;
}

// The four colours of a colour block; with transparent, colour 3 is transparent
// black (DXT1's three-colour mode).
std::array<uint32_t, 4> palette(uint16_t c0, uint16_t c1, bool threeColourMode)
{
    const uint32_t a = from565(c0);
    const uint32_t b = from565(c1);
    // The order of the endpoints is itself the mode switch. Outside DXT1 callers pass false, so
    // four colours are built whatever the order.
    if (threeColourMode && c0 <= c1)
        return {a, b, mix(a, b, 1, 1), 0};
    return {a, b, mix(a, b, 2, 1), mix(a, b, 1, 2)};
}

void decodeColour(const uint8_t* in, bool dxt1, Block& out)
{
    const uint16_t c0 = uint16_t(in[0] | in[1] << 8);
    const uint16_t c1 = uint16_t(in[2] | in[3] << 8);
    const std::array<uint32_t, 4> colours = palette(c0, c1, dxt1);
    const uint32_t bits = uint32_t(in[4]) | uint32_t(in[5]) << 8 | uint32_t(in[6]) << 16 | uint32_t(in[7]) << 24;
    for (int i = 0; i < 16; ++i)
        out[size_t(i)] = colours[bits >> (2 * i) & 3];
}

// Compares the pixels pair by pair to find the endpoints, then gives each pixel the index of its
// nearest palette entry. In DXT1 a pixel with alpha below 128 has no say in the endpoints and
// takes index 3. If no pixel is opaque, both endpoints stay 0, which still satisfies c0 <= c1.
void encodeColour(const Block& pixels, bool dxt1, uint8_t* out)
{
    // The two colours furthest apart end the line the others are put on.
    uint32_t high = 0;
    uint32_t low = 0;
    bool transparent = false;
    bool first = true;
    uint32_t widest = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (dxt1 && (pixels[i] >> 24) < 128) {
            transparent = true;
            continue;
        }
        // A block of one colour has no distance above 0, so without this start it would be encoded
        // as black.
        if (first) {
            high = low = pixels[i];
            first = false;
        }
        for (size_t j = i + 1; j < pixels.size(); ++j) {
            if (dxt1 && (pixels[j] >> 24) < 128)
                continue;
            if (const uint32_t d = distance(pixels[i], pixels[j]); d > widest) {
                widest = d;
                high = pixels[i];
                low = pixels[j];
            }
        }
    }
    uint16_t c0 = to565(high);
    uint16_t c1 = to565(low);
    // Four colours need c0 > c1; three colours and transparency c0 <= c1.
    if (transparent ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    // Opaque DXT1 pixels also get here with c0 == c1 when both ends fall on the same 565 value.
    // The search must then stop at three entries, since index 3 would decode as transparent.
    const bool threeColours = dxt1 && c0 <= c1;
    const std::array<uint32_t, 4> colours = palette(c0, c1, threeColours);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t p = pixels[size_t(i)];
        uint32_t best = 0;
        if (dxt1 && (p >> 24) < 128) {
            best = 3;
        } else {
            const uint32_t count = threeColours ? 3 : 4;
            for (uint32_t k = 1; k < count; ++k)
                if (distance(p, colours[k]) < distance(p, colours[best]))
                    best = k;
        }
        bits |= best << (2 * i);
    }
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    for (int k = 0; k < 4; ++k)
        out[4 + k] = uint8_t(bits >> (8 * k));
}

// The endpoint order picks the table: a0 > a1 gives six steps in between, otherwise four steps and
// the fixed values 0 and 255. For 255 and 0, entry 2 is 6 * 255 / 7 = 218.
std::array<uint32_t, 8> alphas(uint32_t a0, uint32_t a1)
{
    if (a0 > a1)
        return {a0,
                a1,
                (6 * a0 + a1) / 7,
                (5 * a0 + 2 * a1) / 7,
                (4 * a0 + 3 * a1) / 7,
                (3 * a0 + 4 * a1) / 7,
                (2 * a0 + 5 * a1) / 7,
                (a0 + 6 * a1) / 7};
    return {a0, a1, (4 * a0 + a1) / 5, (3 * a0 + 2 * a1) / 5, (2 * a0 + 3 * a1) / 5, (a0 + 4 * a1) / 5, 0, 255};
}

// Replaces only the top byte of each pixel, so it has to run after decodeColour, which writes
// whole pixels. DXT2 and DXT3 store a nibble per pixel, and times 17 spreads 0..15 over 0..255;
// the others store two endpoints and sixteen 3-bit indices.
void decodeAlpha(const uint8_t* in, D3DFORMAT format, Block& pixels)
{
    for (int i = 0; i < 16; ++i) {
        uint32_t alpha = 0;
        if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
            const uint32_t nibble = in[i / 2] >> (4 * (i % 2)) & 0xF;
            alpha = nibble * 17;
        } else {
            uint64_t bits = 0;
            for (int k = 0; k < 6; ++k)
                bits |= uint64_t(in[2 + k]) << (8 * k);
            alpha = alphas(in[0], in[1])[bits >> (3 * i) & 7];
        }
        pixels[size_t(i)] = (pixels[size_t(i)] & 0xFFFFFFu) | alpha << 24;
    }
}

void encodeAlpha(const Block& pixels, D3DFORMAT format, uint8_t* out)
{
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        // Two pixels are or-ed into each byte, so the bytes start cleared. Adding 8 rounds to the
        // nearest nibble: 127 gives 7, 128 gives 8 and 255 gives 15.
        std::memset(out, 0, 8);
        for (int i = 0; i < 16; ++i)
            out[i / 2] = uint8_t(out[i / 2] | ((((pixels[size_t(i)] >> 24) + 8) / 17) << (4 * (i % 2))));
        return;
    }
    uint32_t low = 255;
    uint32_t high = 0;
    for (uint32_t p : pixels) {
        low = std::min(low, p >> 24);
        high = std::max(high, p >> 24);
    }
    // With high first, differing alphas select the eight-step table. Equal alphas select the other
    // one, where entry 0 matches exactly and the indices stay 0.
    const std::array<uint32_t, 8> table = alphas(high, low);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = int(pixels[size_t(i)] >> 24);
        uint32_t best = 0;
        for (uint32_t k = 1; k < 8; ++k)
            if (std::abs(a - int(table[k])) < std::abs(a - int(table[best])))
                best = k;
        bits |= uint64_t(best) << (3 * i);
    }
    out[0] = uint8_t(high);
    out[1] = uint8_t(low);
    for (int k = 0; k < 6; ++k)
        out[2 + k] = uint8_t(bits >> (8 * k));
}

}  // namespace

bool d3d9BlocksSupported(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

bool d3d9DecodeBlocks(const D3D9PixelRect& source, std::vector<uint32_t>& argb)
{
    if (!d3d9BlocksSupported(source.format))
        return false;
    argb.assign(size_t(source.width) * source.height, 0);
    const bool dxt1 = source.format == D3DFMT_DXT1;
    const uint32_t step = blockBytes(source.format);
    Block pixels{};
    for (uint32_t by = 0; by * 4 < source.height; ++by) {
        const uint8_t* row = source.bits + size_t(by) * source.pitch;
        for (uint32_t bx = 0; bx * 4 < source.width; ++bx) {
            const uint8_t* block = row + size_t(bx) * step;
            decodeColour(dxt1 ? block : block + 8, dxt1, pixels);
            if (!dxt1)
                decodeAlpha(block, source.format, pixels);
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + i % 4;
                const uint32_t y = by * 4 + i / 4;
                // Blocks that overhang the edge are decoded whole and the surplus is dropped: at
                // width 6 the second block covers x 4 to 7, and 4 and 5 are kept.
                if (x < source.width && y < source.height)
                    argb[size_t(y) * source.width + x] = pixels[i];
            }
        }
    }
    return true;
}

bool d3d9EncodeBlocks(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height,
                      const D3D9PixelRect& destination)
{
    // A zero size must be refused before the clamps below, where width - 1 would wrap. Only
    // format, bits and pitch are read from destination, so its memory must hold the size rounded
    // up to whole blocks.
    if (!d3d9BlocksSupported(destination.format) || width == 0 || height == 0 || argb.size() < size_t(width) * height)
        return false;
    const bool dxt1 = destination.format == D3DFMT_DXT1;
    const uint32_t step = blockBytes(destination.format);
    Block pixels{};
    for (uint32_t by = 0; by * 4 < height; ++by) {
        uint8_t* row = destination.bits + size_t(by) * destination.pitch;
        for (uint32_t bx = 0; bx * 4 < width; ++bx) {
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = std::min(bx * 4 + i % 4, width - 1);
                const uint32_t y = std::min(by * 4 + i / 4, height - 1);
                pixels[i] = argb[size_t(y) * width + x];
            }
            uint8_t* block = row + size_t(bx) * step;
            if (dxt1) {
                encodeColour(pixels, true, block);
            } else {
                encodeAlpha(pixels, destination.format, block);
                encodeColour(pixels, false, block + 8);
            }
        }
    }
    return true;
}
