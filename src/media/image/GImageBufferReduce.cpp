#include "media/image/GImageBuffer.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

// Evenly spread output levels of a channel: 8 for red and green, 4 for blue, 2 for alpha.
constexpr int32_t channelLevel(int32_t levels, int32_t k)
{
    return (255 * k + (levels - 1) / 2) / (levels - 1);
}

// What a diffused channel value leaves behind: half of its error (toward zero) for the pixel below, the rest
// for the pixel to the right.
struct ErrorShares {
    std::array<int16_t, 256> down{};
    std::array<int16_t, 256> right{};
};

constexpr ErrorShares makeShares(int32_t shift, int32_t levels)
{
    ErrorShares shares;
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t error = v - channelLevel(levels, v >> shift);
        shares.down[v] = static_cast<int16_t>(error / 2);
        shares.right[v] = static_cast<int16_t>(error - error / 2);
    }
    return shares;
}

// Red, green, blue, alpha; the same for every reduction.
constexpr std::array<ErrorShares, 4> kShares = {makeShares(5, 8), makeShares(5, 8), makeShares(6, 4),
                                                makeShares(7, 2)};

}  // namespace

int32_t GImageBuffer::reduceColors()
{
    if (format == kPixelPalette8)
        return 0;
    // Sources with alpha keep it as a colour key; the rest only need their colours.
    const bool keepAlpha = pixelFormatHasAlpha(format);
    if (format != kPixelRGB && format != kPixelRGBA) {
        const int32_t converted = keepAlpha ? convertToRgba() : convertToRgb();
        if (converted < 0)
            return converted;
        if (format != kPixelRGB && format != kPixelRGBA)
            return -8;
    }
    if (pixels == nullptr || width < 1 || height < 1)
        return -10;

    const bool rgba = format == kPixelRGBA;
    const int32_t channels = rgba ? 4 : 3;
    GImageBuffer indices;
    indices.allocationCap = allocationCap;
    const int32_t allocated = indices.allocate(kPixelPalette8, width, height);
    if (allocated < 0)
        return allocated;
    std::unique_ptr<int16_t[]> errorsBelow(new (std::nothrow) int16_t[static_cast<size_t>(width) * channels]());
    if (!errorsBelow)
        return -2;

    // The rightward carry runs on from the end of one row to the start of the next.
    int32_t carry[4] = {};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        uint8_t* out = indices.pixels + static_cast<size_t>(y) * static_cast<size_t>(indices.pitch);
        int16_t* below = errorsBelow.get();
        for (int32_t x = 0; x < width; ++x) {
            int32_t value[4] = {};
            for (int32_t c = 0; c < channels; ++c) {
                const int32_t v = std::clamp(*source++ + carry[c] + *below, 0, 255);
                *below++ = kShares[c].down[v];
                carry[c] = kShares[c].right[v];
                value[c] = v;
            }
            const int32_t index = (value[0] & 0xE0) | ((value[1] >> 3) & 0x1C) | (value[2] >> 6);
            *out++ = rgba && value[3] < 128 ? 0 : static_cast<uint8_t>(index);
        }
    }

    if (allocPalette(256) < 0)
        return -2;
    // Opaque entries: transparency comes only from the colour key, so reduced RGB images stay visible.
    for (int32_t r = 0; r < 8; ++r) {
        for (int32_t g = 0; g < 8; ++g) {
            for (int32_t b = 0; b < 4; ++b) {
                setPaletteEntry((r << 5) | (g << 2) | b, static_cast<uint8_t>(channelLevel(8, r)),
                                static_cast<uint8_t>(channelLevel(8, g)), static_cast<uint8_t>(channelLevel(4, b)));
            }
        }
    }
    takePixels(indices);

    // A key left from an earlier palette would point into the new one.
    hasColorKey = rgba;
    colorKeyIndex = 0;
    std::fill(std::begin(colorKey), std::end(colorKey), uint8_t{0});
    greyFlag = false;
    return 0;
}
