#include <cstring>

#include "media/image/GImageBuffer.h"

namespace {

bool oneOf(int32_t value, std::initializer_list<int32_t> values)
{
    for (int32_t v : values) {
        if (v == value)
            return true;
    }
    return false;
}

void store16(uint8_t* out, uint32_t value)
{
    const auto word = static_cast<uint16_t>(value);
    std::memcpy(out, &word, 2);
}

// The 16-bit layouts that a request for their code packs from RGBA bytes.
uint32_t pack16(int32_t format, const uint8_t* rgba)
{
    const uint32_t r = rgba[0];
    const uint32_t g = rgba[1];
    const uint32_t b = rgba[2];
    const uint32_t a = rgba[3];
    switch (format) {
    case kPixelR5G6B5:
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case kPixelA1R5G5B5:
        return (a >= 128 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    default:
        return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    }
}

}  // namespace

int32_t GImageBuffer::expandPalette(int32_t target)
{
    const int64_t count = int64_t{width} * height;
    auto memory = newPixels(count * 4);
    if (!memory)
        return -2;
    const bool keyed = hasColorKey && colorKeyIndex >= 0;
    uint8_t* out = memory.get();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            const int32_t index = row[x];
            if (palette && index < paletteCount) {
                std::memcpy(out, &palette[static_cast<size_t>(index) * 4], 4);
            } else {
                out[0] = out[1] = out[2] = 0;
                out[3] = 255;
            }
            if (keyed)
                out[3] = index == colorKeyIndex ? 0 : 255;
        }
    }
    adopt(std::move(memory), static_cast<size_t>(count * 4), target, width, height);
    return 0;
}

int32_t GImageBuffer::convertToRgb()
{
    if (format == kPixelRGB)
        return 0;
    if (!pixelsFit())
        return -10;
    if (format == kPixelGray || format == kPixelL8) {
        if (!palette) {
            const int32_t allocated = allocPalette(256);
            if (allocated < 0)
                return allocated;
            for (int32_t i = 0; i < 256; ++i)
                setPaletteEntry(i, uint8_t(i), uint8_t(i), uint8_t(i));
        }
    }
    if (!oneOf(format, {kPixelGray, kPixelL8, kPixelPalette8, kPixelRGBA, kPixelGrayAlpha, kPixelBGR, kPixelBGRA,
                        kPixelBGRX}))
        return -8;
    const int64_t count = int64_t{width} * height;
    auto memory = newPixels(count * 3);
    if (!memory)
        return -2;
    if (format == kPixelGray || format == kPixelL8)
        format = kPixelPalette8;
    uint8_t* out = memory.get();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x, out += 3) {
            switch (format) {
            case kPixelPalette8: {
                const int32_t index = in[x];
                if (index < paletteCount) {
                    std::memcpy(out, &palette[static_cast<size_t>(index) * 4], 3);
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
                break;
            }
            case kPixelRGBA:
                std::memcpy(out, in + 4 * x, 3);
                break;
            case kPixelGrayAlpha:
                out[0] = out[1] = out[2] = in[2 * x];
                break;
            case kPixelBGR:
                out[0] = in[3 * x + 2];
                out[1] = in[3 * x + 1];
                out[2] = in[3 * x];
                break;
            default:
                out[0] = in[4 * x + 2];
                out[1] = in[4 * x + 1];
                out[2] = in[4 * x];
                break;
            }
        }
    }
    adopt(std::move(memory), static_cast<size_t>(count * 3), kPixelRGB, width, height);
    return 0;
}

int32_t GImageBuffer::convertToRgba()
{
    if (format == kPixelRGBA)
        return 0;
    if (!pixelsFit())
        return -10;
    const bool grey = format == kPixelGray || format == kPixelL8;
    if ((grey && palette) || format == kPixelPalette8 || format == kPixelP8)
        return expandPalette(kPixelRGBA);
    if (!grey && !oneOf(format, {kPixelRGB, kPixelGrayAlpha, kPixelA8L8, kPixelBGRA, kPixelA8R8G8B8, kPixelBGRX,
                                 kPixelX8R8G8B8, kPixelA8}))
        return -8;
    const int64_t count = int64_t{width} * height;
    auto memory = newPixels(count * 4);
    if (!memory)
        return -2;
    uint8_t* out = memory.get();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            switch (format) {
            case kPixelRGB:
                std::memcpy(out, in + 3 * x, 3);
                out[3] = 255;
                break;
            case kPixelGrayAlpha:
            case kPixelA8L8:
                out[0] = out[1] = out[2] = in[2 * x];
                out[3] = in[2 * x + 1];
                break;
            case kPixelBGRA:
            case kPixelA8R8G8B8:
            case kPixelBGRX:
            case kPixelX8R8G8B8:
                out[0] = in[4 * x + 2];
                out[1] = in[4 * x + 1];
                out[2] = in[4 * x];
                // The fourth byte of the X formats is no alpha.
                out[3] = format == kPixelBGRA || format == kPixelA8R8G8B8 ? in[4 * x + 3] : 255;
                break;
            case kPixelA8:
                out[0] = out[1] = out[2] = 255;
                out[3] = in[x];
                break;
            default:
                out[0] = out[1] = out[2] = in[x];
                out[3] = 255;
                break;
            }
        }
    }
    adopt(std::move(memory), static_cast<size_t>(count * 4), kPixelRGBA, width, height);
    return 0;
}

int32_t GImageBuffer::convertToDeviceFormat()
{
    if (format > 19)
        return 0;
    if (!pixelsFit())
        return -10;
    switch (format) {
    case kPixelGray:
        return palette ? expandPalette(kPixelA8B8G8R8) : relabel(kPixelL8);
    case kPixelPalette8:
        return hasColorKey ? expandPalette(kPixelA8B8G8R8) : relabel(kPixelP8);
    case kPixelX1R5G5B5Own: return relabel(kPixelX1R5G5B5);
    case kPixelR5G6B5Own: return relabel(kPixelR5G6B5);
    case kPixelRGBA: return relabel(kPixelA8B8G8R8);
    case kPixelGrayAlpha: return relabel(kPixelA8L8);
    case kPixelBGR: return relabel(kPixelR8G8B8);
    case kPixelBGRA: return relabel(kPixelA8R8G8B8);
    case kPixelBGRX: return relabel(kPixelX8R8G8B8);
    case kPixelRGB: {
        const int64_t count = int64_t{width} * height;
        auto memory = newPixels(count * 4);
        if (!memory)
            return -2;
        uint8_t* out = memory.get();
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* in = pixels + static_cast<size_t>(y) * pitch;
            for (int32_t x = 0; x < width; ++x, out += 4, in += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
        }
        adopt(std::move(memory), static_cast<size_t>(count * 4), kPixelX8R8G8B8, width, height);
        return 0;
    }
    default:
        return -8;
    }
}

int32_t GImageBuffer::convertTo(int32_t target)
{
    if (target == kPixelNone)
        return 0;
    if (!pixelsFit())
        return -10;
    switch (target) {
    case kPixelGray: case kPixelPalette8: case kPixelA8: case kPixelP8: case kPixelL8:
        return oneOf(format, {kPixelGray, kPixelPalette8, kPixelA8, kPixelP8, kPixelL8}) ? relabel(target) : -8;
    case kPixelRGB:
        return convertToRgb();
    case kPixelRGBA:
        return convertToRgba();
    case kPixelBGRA: {
        if (format == kPixelBGRA)
            return 0;
        if (oneOf(format, {kPixelA8R8G8B8, kPixelX8R8G8B8, kPixelX8L8V8U8}))
            return relabel(kPixelBGRA);
        if (format != kPixelRGBA) {
            const int32_t converted = convertToRgba();
            if (converted < 0)
                return converted;
        }
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
            for (int32_t x = 0; x < width; ++x)
                std::swap(row[4 * x], row[4 * x + 2]);
        }
        return relabel(kPixelBGRA);
    }
    case kPixelR5G6B5: case kPixelA1R5G5B5: case kPixelA4R4G4B4: {
        // Two-byte pixels are taken to be in that layout already; anything else is packed, so that the
        // description never claims more bytes than the pixels hold.
        if (bytesPerPixel == 2)
            return relabel(target);
        const int32_t converted = convertToRgba();
        if (converted < 0)
            return converted;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
            for (int32_t x = 0; x < width; ++x)
                store16(row + 2 * x, pack16(target, row + 4 * x));
        }
        // Rows shrink to width x 2 bytes; packing forwards never overwrites a pixel not yet read.
        const int32_t oldPitch = pitch;
        const int32_t newPitch = width * 2;
        for (int32_t y = 1; y < height; ++y)
            std::memmove(pixels + static_cast<size_t>(y) * newPitch, pixels + static_cast<size_t>(y) * oldPitch,
                         static_cast<size_t>(newPitch));
        return relabel(target);
    }
    case kPixelA8L8:
        return format == kPixelGrayAlpha || format == kPixelA8L8 ? relabel(target) : -8;
    case kPixelV8U8:
        if (format == kPixelV8U8)
            return 0;
        if (format == kPixelGrayAlpha || format == kPixelA8P8)
            return relabel(target);
        return convertToBump(target);
    case kPixelL6V5U5: case kPixelV16U16: case kPixelBumpFloat:
        return format == target ? 0 : convertToBump(target);
    case kPixelX8L8V8U8: case kPixelQ8W8V8U8:
        if (oneOf(format, {kPixelBGRA, kPixelBGRX, kPixelA8R8G8B8, kPixelX8R8G8B8, kPixelX8L8V8U8, kPixelQ8W8V8U8}))
            return relabel(target);
        return convertToBump(target);
    default:
        return -8;
    }
}

int32_t GImageBuffer::convertToBump(int32_t target)
{
    int32_t outBytes = 0;
    switch (target) {
    case kPixelV8U8: case kPixelL6V5U5: outBytes = 2; break;
    case kPixelX8L8V8U8: case kPixelV16U16: outBytes = 4; break;
    case kPixelBumpFloat: outBytes = 8; break;
    default: return -8;
    }
    if (!pixelsFit())
        return -10;
    if (bytesPerPixel == 0)
        return -8;
    const int64_t count = int64_t{width} * height;
    auto memory = newPixels(count * outBytes);
    if (!memory)
        return -2;
    uint8_t* out = memory.get();
    auto row = [&](int32_t y) { return pixels + static_cast<size_t>(y) * pitch; };
    const auto stride = static_cast<size_t>(bytesPerPixel);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = row(y);
        for (int32_t x = 0; x < width; ++x, out += outBytes) {
            const uint8_t* pixel = in + static_cast<size_t>(x) * stride;
            if (format == kPixelRGB && target == kPixelL6V5U5) {
                store16(out, uint32_t(pixel[0] / 8) | uint32_t(pixel[1] / 8) << 5 | uint32_t(pixel[2] / 4) << 10);
                continue;
            }
            if (format == kPixelV8U8 && target == kPixelBumpFloat) {
                const float values[2] = {pixel[0] / 255.0f, pixel[1] / 255.0f};
                std::memcpy(out, values, sizeof values);
                continue;
            }
            if (format == kPixelV16U16 && target == kPixelBumpFloat) {
                uint16_t du = 0;
                uint16_t dv = 0;
                std::memcpy(&du, pixel, 2);
                std::memcpy(&dv, pixel + 2, 2);
                const float values[2] = {du / 32767.0f, dv / 32767.0f};
                std::memcpy(out, values, sizeof values);
                continue;
            }
            // A height map: the first byte of each pixel, neighbours clamped to the image.
            const int32_t c = pixel[0];
            const int32_t l = x > 0 ? pixel[-static_cast<ptrdiff_t>(stride)] : c;
            const int32_t r = x + 1 < width ? pixel[stride] : c;
            const int32_t a = y > 0 ? row(y - 1)[static_cast<size_t>(x) * stride] : c;
            const int32_t b = y + 1 < height ? row(y + 1)[static_cast<size_t>(x) * stride] : c;
            const int32_t du = c < l && c < r ? l - c : l - r;
            const int32_t dv = a - b;
            const int32_t luminance = c <= 120 ? 255 : 63;
            switch (target) {
            case kPixelV8U8:
                out[0] = static_cast<uint8_t>(du);
                out[1] = static_cast<uint8_t>(dv);
                break;
            case kPixelL6V5U5:
                store16(out, uint32_t((du >> 3) & 31) | uint32_t((dv >> 3) & 31) << 5 | uint32_t(luminance >> 2) << 10);
                break;
            case kPixelX8L8V8U8:
                out[0] = static_cast<uint8_t>(du);
                out[1] = static_cast<uint8_t>(dv);
                out[2] = static_cast<uint8_t>(luminance);
                out[3] = 255;
                break;
            case kPixelV16U16:
                store16(out, static_cast<uint32_t>(du));
                store16(out + 2, static_cast<uint32_t>(dv));
                break;
            default: {
                const float values[2] = {static_cast<float>(du) / 255.0f, static_cast<float>(dv) / 255.0f};
                std::memcpy(out, values, sizeof values);
                break;
            }
            }
        }
    }
    adopt(std::move(memory), static_cast<size_t>(count * outBytes), target, width, height);
    return 0;
}

int32_t GImageBuffer::permuteChannels(std::span<const int32_t> order)
{
    if (bytesPerPixel == 0 || bytesPerPixel > 6)
        return -3;
    if (!pixelsFit())
        return -10;
    const auto bytes = static_cast<size_t>(bytesPerPixel);
    if (order.size() < bytes)
        return -1;
    for (size_t k = 0; k < bytes; ++k) {
        if (order[k] < 0 || order[k] >= bytesPerPixel)
            return -1;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* pixel = pixels + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x, pixel += bytes) {
            uint8_t old[6];
            std::memcpy(old, pixel, bytes);
            for (size_t k = 0; k < bytes; ++k)
                pixel[k] = old[order[k]];
        }
    }
    return 0;
}

void GImageBuffer::expandBits(const uint8_t* source, size_t count, uint8_t* target)
{
    for (size_t i = count; i-- > 0;) {
        const uint8_t value = source[i];
        for (int32_t bit = 0; bit < 8; ++bit)
            target[i * 8 + 7 - static_cast<size_t>(bit)] = static_cast<uint8_t>((value >> bit) & 1);
    }
}
