#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"

namespace {

// One side of the shared power-of-two policy: the nearer power of two of the side clamped to the maximum,
// raised by one when it falls below the threshold and the side lies above it.
int32_t roundSide(int32_t size, int32_t maximum, int32_t threshold, bool limitByMaximum)
{
    const int32_t limited = std::max(1, maximum > 0 ? std::min(size, maximum) : size);
    const float exponent = std::log2(static_cast<float>(limited));
    int32_t rounded = static_cast<int32_t>(exponent + 0.5f);
    if ((1 << rounded) < threshold && exponent > static_cast<float>(rounded) &&
        (!limitByMaximum || maximum <= 0 || maximum >= threshold))
        ++rounded;
    return 1 << std::clamp(rounded, 0, 30);
}

template <size_t N>
void copyPixels(uint8_t* out, const uint8_t* row, int32_t width, int32_t targetWidth)
{
    int64_t accumulator = 0;
    for (int32_t j = 0; j < targetWidth; ++j, accumulator += width)
        std::memcpy(out + static_cast<size_t>(j) * N, row + static_cast<size_t>(accumulator / targetWidth) * N, N);
}

void copyWidePixels(uint8_t* out, const uint8_t* row, int32_t width, int32_t targetWidth, size_t bytes)
{
    int64_t accumulator = 0;
    for (int32_t j = 0; j < targetWidth; ++j, accumulator += width)
        std::memcpy(out + static_cast<size_t>(j) * bytes, row + static_cast<size_t>(accumulator / targetWidth) * bytes,
                    bytes);
}

// The channels of a pixel as the filter sees them: bytes, or the whole pixel as one 8- or 16-bit value.
struct ChannelLayout {
    int32_t channels;
    bool wide;

    uint32_t read(const uint8_t* pixel, int32_t channel) const
    {
        if (!wide)
            return pixel[channel];
        uint16_t value = 0;
        std::memcpy(&value, pixel, 2);
        return value;
    }
    void write(uint8_t* pixel, int32_t channel, uint32_t value) const
    {
        if (!wide) {
            pixel[channel] = static_cast<uint8_t>(std::min<uint32_t>(value, 255));
            return;
        }
        const auto wideValue = static_cast<uint16_t>(std::min<uint32_t>(value, 65535));
        std::memcpy(pixel, &wideValue, 2);
    }
};

}  // namespace

bool powerOfTwoTextureSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight, bool squareOnly,
                           int32_t threshold, int32_t& width, int32_t& height)
{
    int32_t w = roundSide(width, maxWidth, threshold, false);
    int32_t h = roundSide(height, maxHeight, threshold, false);
    if (squareOnly)
        w = h = std::max(w, h);
    w = std::max(w, minWidth);
    h = std::max(h, minHeight);
    if (w == width && h == height)
        return false;
    width = w;
    height = h;
    return true;
}

int32_t scaleToConstraints(GImageBuffer& buffer, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                           int32_t maxHeight, bool powerOfTwo, bool square, bool filter, int32_t roundUpBelow)
{
    if (!buffer.pixels || buffer.width <= 0 || buffer.height <= 0)
        return -10;
    int32_t w = maxWidth > 0 ? std::min(buffer.width, maxWidth) : buffer.width;
    int32_t h = maxHeight > 0 ? std::min(buffer.height, maxHeight) : buffer.height;
    if (powerOfTwo) {
        w = roundSide(w, maxWidth, roundUpBelow, true);
        h = roundSide(h, maxHeight, roundUpBelow, true);
    }
    w = std::max(w, minWidth);
    h = std::max(h, minHeight);
    if (square && w != h)
        w = h = std::max(w, h);
    const uint8_t asked = (powerOfTwo ? GImageBuffer::kPowerOfTwo : 0) | (square ? GImageBuffer::kSquare : 0);
    if (w != buffer.width || h != buffer.height) {
        const int32_t scaled = buffer.scaleTo(w, h, filter && pixelFormatChannelClass(buffer.format) == 1);
        if (scaled < 0)
            return scaled;
    }
    buffer.layoutFlags |= asked;
    return 0;
}

int32_t GImageBuffer::scaleNearest(GImageBuffer& target) const
{
    if (bytesPerPixel == 0 || target.format != format || target.bytesPerPixel != bytesPerPixel)
        return -3;
    if (!pixelsFit() || !target.pixelsFit())
        return -10;
    const auto bytes = static_cast<size_t>(bytesPerPixel);
    const size_t rowBytes = static_cast<size_t>(target.width) * bytes;
    int64_t previous = -1;
    for (int32_t i = 0; i < target.height; ++i) {
        const int64_t sourceRow = int64_t{i} * height / target.height;
        uint8_t* out = target.pixels + static_cast<size_t>(i) * target.pitch;
        if (sourceRow == previous) {
            std::memcpy(out, out - target.pitch, rowBytes);
            continue;
        }
        previous = sourceRow;
        const uint8_t* row = pixels + static_cast<size_t>(sourceRow) * pitch;
        switch (bytes) {
        case 1: copyPixels<1>(out, row, width, target.width); break;
        case 2: copyPixels<2>(out, row, width, target.width); break;
        case 3: copyPixels<3>(out, row, width, target.width); break;
        case 4: copyPixels<4>(out, row, width, target.width); break;
        default: copyWidePixels(out, row, width, target.width, bytes); break;
        }
    }
    return 0;
}

int32_t GImageBuffer::scaleFiltered(GImageBuffer& target) const
{
    if (bytesPerPixel == 0 || target.format != format || target.bytesPerPixel != bytesPerPixel)
        return -3;
    if (!pixelsFit() || !target.pixelsFit())
        return -10;
    const ChannelLayout layout = greyFlag && bytesPerPixel <= 2 ? ChannelLayout{1, bytesPerPixel == 2}
                                                                 : ChannelLayout{bytesPerPixel, false};
    const auto bytes = static_cast<size_t>(bytesPerPixel);
    auto at = [&](int32_t row, int32_t column) {
        return pixels + static_cast<size_t>(row) * pitch + static_cast<size_t>(column) * bytes;
    };
    const float fx = static_cast<float>(width) / static_cast<float>(target.width);
    const float fy = static_cast<float>(height) / static_cast<float>(target.height);
    for (int32_t i = 0; i < target.height; ++i) {
        uint8_t* out = target.pixels + static_cast<size_t>(i) * target.pitch;
        if (fx < 1.0f && fy < 1.0f) {
            const int32_t t = std::min(static_cast<int32_t>(static_cast<float>(i) * fy), height - 1);
            const int32_t u = std::min(t + 1, height - 1);
            const float d = static_cast<float>(i) * fy - static_cast<float>(t);
            for (int32_t j = 0; j < target.width; ++j, out += bytes) {
                const int32_t c = std::min(static_cast<int32_t>(static_cast<float>(j) * fx), width - 1);
                const int32_t c1 = std::min(c + 1, width - 1);
                const float b = static_cast<float>(j) * fx - static_cast<float>(c);
                for (int32_t k = 0; k < layout.channels; ++k) {
                    const auto value = [&](int32_t row, int32_t column) {
                        return static_cast<float>(layout.read(at(row, column), k));
                    };
                    const float mixed = (value(u, c) * (1 - b) + value(u, c1) * b) * d +
                                        (value(t, c1) * b + value(t, c) * (1 - b)) * (1 - d);
                    layout.write(out, k, static_cast<uint32_t>(std::max(mixed, 0.0f)));
                }
            }
            continue;
        }
        const int32_t firstRow = static_cast<int32_t>(static_cast<float>(i) * fy);
        const int32_t lastRow =
            std::min(static_cast<int32_t>(static_cast<float>(i + 1) * fy - 0.001f), height - 1);
        for (int32_t j = 0; j < target.width; ++j, out += bytes) {
            const int32_t firstColumn = static_cast<int32_t>(static_cast<float>(j) * fx);
            const int32_t lastColumn =
                std::min(static_cast<int32_t>(static_cast<float>(j + 1) * fx - 0.001f), width - 1);
            const int64_t count = int64_t{lastRow - firstRow + 1} * (lastColumn - firstColumn + 1);
            for (int32_t k = 0; k < layout.channels; ++k) {
                uint64_t sum = 0;
                for (int32_t row = firstRow; row <= lastRow; ++row) {
                    for (int32_t column = firstColumn; column <= lastColumn; ++column)
                        sum += layout.read(at(row, column), k);
                }
                layout.write(out, k, lastRow < firstRow || lastColumn < firstColumn ? 0
                                                                                      : static_cast<uint32_t>(sum / count));
            }
        }
    }
    return 0;
}

int32_t GImageBuffer::scaleTo(int32_t newWidth, int32_t newHeight, bool filter)
{
    if (newWidth == width && newHeight == height)
        return 1;
    GImageBuffer scaled;
    scaled.allocationCap = allocationCap;
    const int32_t allocated = scaled.allocate(format, newWidth, newHeight);
    if (allocated < 0)
        return allocated;
    const int32_t resampled = filter && format != kPixelPalette8 ? scaleFiltered(scaled) : scaleNearest(scaled);
    if (resampled < 0)
        return resampled;
    adopt(std::move(scaled.ownedPixels_), scaled.capacity_, format, newWidth, newHeight);
    scaled.freePixels();
    if (format == kPixelBW || format == kPixelGray || format == kPixelGrayAlpha)
        greyFlag = true;
    return 1;
}

int32_t GImageBuffer::fitToTextureSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight,
                                       bool powerOfTwo, bool square, bool filter, int32_t threshold)
{
    const int32_t oldWidth = width;
    const int32_t oldHeight = height;
    const int32_t result =
        scaleToConstraints(*this, minWidth, minHeight, maxWidth, maxHeight, powerOfTwo, square, filter, threshold);
    if (result < 0)
        return result;
    return width == oldWidth && height == oldHeight ? 0 : 1;
}

int32_t GImageBuffer::fitForTexture(const GImageFitRules& rules)
{
    const int32_t sized = fitToTextureSize(rules.minWidth, rules.minHeight, rules.maxWidth, rules.maxHeight,
                                           rules.powerOfTwo, rules.square, rules.filter, rules.threshold);
    if (sized < 0)
        return sized;
    int32_t converted = 0;
    if (format == kPixelPalette8 && !rules.acceptsPalette) {
        const bool alpha = (paletteHasAlpha() || hasColorKey) && rules.keepsAlpha;
        converted = alpha ? convertToRgba() : convertToRgb();
    } else if (format != kPixelPalette8 && isGrey() && !rules.acceptsLuminance) {
        converted = pixelFormatHasAlpha(format) && rules.keepsAlpha ? convertToRgba() : convertToRgb();
    }
    return converted < 0 ? converted : sized;
}
