#include "media/image/GSurfaceImageCopy.h"

#include <bit>
#include <cstring>

#include "io/GTrace.h"
#include "media/image/GImageBuffer.h"

namespace {

// One channel of a masked pixel: shifted down and scaled by 255 div its largest value; a zero mask reads 0.
struct Channel {
    explicit Channel(uint32_t mask) : mask(mask), shift(mask != 0 ? std::countr_zero(mask) : 0)
    {
        const uint32_t top = mask >> shift;
        scale = top != 0 ? 255 / top : 0;
    }
    uint8_t read(uint32_t pixel) const { return static_cast<uint8_t>(((pixel & mask) >> shift) * scale); }

    uint32_t mask;
    int shift;
    uint32_t scale = 0;
};

uint32_t readPixel(const uint8_t* source, int32_t bytes)
{
    uint32_t pixel = 0;
    for (int32_t i = 0; i < bytes; ++i)
        pixel |= static_cast<uint32_t>(source[i]) << (8 * i);
    return pixel;
}

bool hasByteMasks(const DDPIXELFORMAT& format)
{
    return format.dwRBitMask == 0xFF0000 && format.dwGBitMask == 0xFF00 && format.dwBBitMask == 0xFF;
}

enum class RowCopy { kAsIs, kOpaque, kMasked };

// The image format and how rows copy for a surface's pixel format; false for a layout not copied.
bool chooseLayout(const DDPIXELFORMAT& surfaceFormat, const DDPIXELFORMAT& streamFormat, int32_t& format,
                  RowCopy& copy, int32_t& sourceBytes)
{
    if ((surfaceFormat.dwFlags & DDPF_PALETTEINDEXED8) != 0) {
        format = kPixelPalette8;
        copy = RowCopy::kAsIs;
        sourceBytes = 1;
        return true;
    }
    if ((surfaceFormat.dwFlags & DDPF_RGB) == 0)
        return false;
    copy = RowCopy::kMasked;
    format = kPixelRGB;
    switch (surfaceFormat.dwRGBBitCount) {
    case 8:
    case 16:
        sourceBytes = static_cast<int32_t>(surfaceFormat.dwRGBBitCount / 8);
        return true;
    case 24:
        sourceBytes = 3;
        copy = RowCopy::kAsIs;
        if (hasByteMasks(surfaceFormat) && surfaceFormat.dwRGBAlphaBitMask == 0)
            format = kPixelBGR;
        return true;
    case 32:
        sourceBytes = 4;
        if (hasByteMasks(streamFormat)) {
            const bool alpha = streamFormat.dwRGBAlphaBitMask != 0;
            format = alpha ? kPixelBGRA : kPixelBGRX;
            copy = alpha ? RowCopy::kAsIs : RowCopy::kOpaque;
        }
        return true;
    default:
        return false;
    }
}

void copyRow(const uint8_t* source, uint8_t* target, int32_t width, int32_t sourceBytes, RowCopy copy,
             const DDPIXELFORMAT& pixelFormat)
{
    switch (copy) {
    case RowCopy::kAsIs:
        std::memcpy(target, source, static_cast<size_t>(width) * static_cast<size_t>(sourceBytes));
        return;
    case RowCopy::kOpaque:
        std::memcpy(target, source, static_cast<size_t>(width) * 4);
        for (int32_t x = 0; x < width; ++x)
            target[4 * x + 3] = 0xFF;
        return;
    case RowCopy::kMasked: {
        const Channel red(pixelFormat.dwRBitMask);
        const Channel green(pixelFormat.dwGBitMask);
        const Channel blue(pixelFormat.dwBBitMask);
        for (int32_t x = 0; x < width; ++x, source += sourceBytes, target += 3) {
            const uint32_t pixel = readPixel(source, sourceBytes);
            target[0] = red.read(pixel);
            target[1] = green.read(pixel);
            target[2] = blue.read(pixel);
        }
        return;
    }
    }
}

void copyPalette(GImageBuffer& image, IDirectDrawPalette* palette)
{
    PALETTEENTRY entries[256] = {};
    if (palette == nullptr || FAILED(palette->GetEntries(0, 0, 256, entries)) || image.allocPalette(256) < 0)
        return;
    for (int32_t i = 0; i < 256; ++i)
        image.setPaletteEntry(i, entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
}

}  // namespace

bool copySurfaceToImage(GImageBuffer& image, IDirectDrawSurface* surface, IDirectDrawPalette* palette,
                        const DDSURFACEDESC* streamDesc)
{
    if (surface == nullptr)
        return false;
    DDSURFACEDESC desc = emptySurfaceDesc();
    if (FAILED(surface->Lock(nullptr, &desc, 0, nullptr)))
        return false;
    const DDPIXELFORMAT& streamFormat = streamDesc != nullptr ? streamDesc->ddpfPixelFormat : desc.ddpfPixelFormat;
    const auto width = static_cast<int32_t>(desc.dwWidth);
    const auto height = static_cast<int32_t>(desc.dwHeight);
    int32_t format = kPixelNone;
    RowCopy copy = RowCopy::kAsIs;
    int32_t sourceBytes = 0;
    bool copied = false;
    if (chooseLayout(desc.ddpfPixelFormat, streamFormat, format, copy, sourceBytes) && desc.lpSurface != nullptr &&
        width > 0 && height > 0 && desc.lPitch >= static_cast<int64_t>(width) * sourceBytes &&
        image.allocate(format, width, height, false) >= 0) {
        if (format == kPixelPalette8)
            copyPalette(image, palette);
        const auto* rows = static_cast<const uint8_t*>(desc.lpSurface);
        for (int32_t y = 0; y < height; ++y)
            copyRow(rows + static_cast<ptrdiff_t>(y) * desc.lPitch,
                    image.pixels + static_cast<ptrdiff_t>(height - 1 - y) * image.pitch, width, sourceBytes, copy,
                    desc.ddpfPixelFormat);
        traceLog("Image alloc: %dx%d Fmt = %d  bytes = %ld \n", width, height, format,
                 static_cast<long>(image.byteSize));
        copied = image.pixels != nullptr;
    }
    surface->Unlock(desc.lpSurface);
    return copied;
}
