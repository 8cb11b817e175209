#include "media/image/GImageBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/posix/PosixFile.h"

namespace {

bool isPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

bool allocatesGrey(int32_t format)
{
    switch (format) {
    case 2: case 13: case 17: case 28: case 50: case 51: case 52:
        return true;
    default:
        return false;
    }
}

}  // namespace

GImageBuffer::~GImageBuffer()
{
    GCriticalSectionLock hold(lock_);
    freeAll();
    deviceSurface.reset();
    deviceTexture.reset();
}

bool GImageBuffer::layoutOf(int32_t newFormat, int32_t newWidth, int32_t newHeight, int32_t& bytes,
                            int32_t& rowBytes, int64_t& total)
{
    bytes = bytesPerPixelOfFormat(newFormat);
    const bool packed = newFormat == kPixelBW || newFormat == kPixelPalette4;
    if ((bytes == 0 && !packed) || newWidth < 1 || newHeight < 1)
        return false;
    int64_t row = int64_t{newWidth} * bytes;
    if (newFormat == kPixelBW)
        row = (int64_t{newWidth} + 7) / 8;
    else if (newFormat == kPixelPalette4)
        row = (int64_t{newWidth} + 1) / 2;
    // The pitch fits 35 bits at most, so the product cannot overflow 64; callers compare it to their limits.
    total = row * newHeight;
    rowBytes = row > INT32_MAX ? INT32_MAX : static_cast<int32_t>(row);
    return true;
}

std::unique_ptr<uint8_t[]> GImageBuffer::newPixels(int64_t bytes, bool zeroed) const
{
    if (bytes <= 0 || bytes > INT32_MAX || static_cast<uint64_t>(bytes) > allocationCap)
        return nullptr;
    // Zeroed unless the reader overwrites every byte: one that stops early must not show what an earlier
    // session left in that memory.
    if (zeroed)
        return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

int64_t imageBytesLeft(std::FILE* file)
{
    if (file == nullptr)
        return 0;
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    return end > position ? int64_t{end} - position : 0;
}

int64_t imageFileBytes(const char* path)
{
    std::FILE* file = openRegularFileForReading(path);
    const int64_t bytes = imageBytesLeft(file);
    if (file != nullptr)
        std::fclose(file);
    return bytes;
}

bool GImageBuffer::claimFits(int32_t claimedWidth, int32_t claimedHeight, int64_t bytesLeft, double pixelsPerByte)
{
    const double pixels = double(std::max(claimedWidth, 0)) * double(std::max(claimedHeight, 0));
    if (pixels <= double(std::max<int64_t>(bytesLeft, 0)) * pixelsPerByte)
        return true;
    refusedWidth = claimedWidth;
    refusedHeight = claimedHeight;
    refusedFileBytes = std::max<int64_t>(bytesLeft, 0);
    return false;
}

bool GImageBuffer::pixelsFit() const
{
    if (pixels == nullptr || width < 1 || height < 1 || pitch < 1)
        return false;
    const int32_t bytes = std::max(bytesPerPixel, bytesPerPixelOfFormat(format));
    int64_t row = int64_t{width} * bytes;
    if (format == kPixelBW)
        row = (int64_t{width} + 7) / 8;
    else if (format == kPixelPalette4)
        row = (int64_t{width} + 1) / 2;
    return row > 0 && row <= pitch && int64_t{pitch} * (height - 1) + row <= static_cast<int64_t>(capacity_);
}

void GImageBuffer::setLayoutFlags()
{
    layoutFlags = 0;
    if (isPowerOfTwo(width) && isPowerOfTwo(height))
        layoutFlags |= kPowerOfTwo;
    if (width == height)
        layoutFlags |= kSquare;
    const auto address = reinterpret_cast<uintptr_t>(pixels);
    if (pitch % 4 == 0 && address % 4 == 0)
        layoutFlags |= kAligned4;
    if (pitch % 16 == 0 && address % 16 == 0)
        layoutFlags |= kAligned16;
}

void GImageBuffer::adopt(std::unique_ptr<uint8_t[]> memory, size_t capacity, int32_t newFormat, int32_t newWidth,
                         int32_t newHeight)
{
    ownedPixels_ = std::move(memory);
    pixels = ownedPixels_.get();
    externalPixels = false;
    capacity_ = capacity;
    int32_t bytes = 0;
    int32_t rowBytes = 0;
    int64_t total = 0;
    layoutOf(newFormat, newWidth, newHeight, bytes, rowBytes, total);
    format = newFormat;
    width = newWidth;
    height = newHeight;
    bytesPerPixel = bytes;
    pitch = rowBytes;
    byteSize = static_cast<int32_t>(total);
    hasAlpha = pixelFormatHasAlpha(newFormat);
    setLayoutFlags();
}

int32_t GImageBuffer::allocate(int32_t newFormat, int32_t newWidth, int32_t newHeight, bool zeroed)
{
    int32_t bytes = 0;
    int32_t rowBytes = 0;
    int64_t total = 0;
    if (!layoutOf(newFormat, newWidth, newHeight, bytes, rowBytes, total)) {
        // No pixels may stay behind under a description they do not match.
        freePixels();
        format = newFormat;
        width = newWidth;
        height = newHeight;
        bytesPerPixel = 0;
        pitch = 0;
        byteSize = 0;
        layoutFlags = 0;
        return -3;
    }
    if (static_cast<uint64_t>(total) > allocationCap) {
        refusedWidth = newWidth;
        refusedHeight = newHeight;
        refusedBytes = total;
        return -2;
    }
    auto memory = newPixels(total, zeroed);
    if (!memory)
        return -2;
    adopt(std::move(memory), static_cast<size_t>(total), newFormat, newWidth, newHeight);
    if (bytes == 0)
        layoutFlags = 0;
    if (allocatesGrey(newFormat))
        greyFlag = true;
    return 0;
}

int32_t GImageBuffer::setFormat(int32_t newFormat, int32_t newWidth, int32_t newHeight)
{
    layoutFlags = 0;
    if (pixels == nullptr)
        return -2;
    int32_t bytes = 0;
    int32_t rowBytes = 0;
    int64_t total = 0;
    if (newFormat == 17 || newFormat == 73 || !layoutOf(newFormat, newWidth, newHeight, bytes, rowBytes, total))
        return -3;
    if (total > INT32_MAX || static_cast<uint64_t>(total) > capacity_)
        return -2;
    format = newFormat;
    width = newWidth;
    height = newHeight;
    bytesPerPixel = bytes;
    pitch = rowBytes;
    byteSize = static_cast<int32_t>(total);
    hasAlpha = pixelFormatHasAlpha(newFormat);
    if (newFormat == kPixelBW || newFormat == kPixelGray || newFormat == kPixelGrayAlpha)
        greyFlag = true;
    setLayoutFlags();
    return 0;
}

int32_t GImageBuffer::wrapMemory(uint8_t* memory, int32_t newFormat, int32_t newWidth, int32_t newHeight)
{
    freePixels();
    pixels = memory;
    externalPixels = memory != nullptr;
    int32_t bytes = 0;
    int32_t rowBytes = 0;
    int64_t total = 0;
    // The caller vouches for the described size, nothing more.
    capacity_ = memory != nullptr && layoutOf(newFormat, newWidth, newHeight, bytes, rowBytes, total)
                    ? static_cast<size_t>(total)
                    : 0;
    return setFormat(newFormat, newWidth, newHeight);
}

int32_t GImageBuffer::relabel(int32_t newFormat)
{
    // The device palette formats cannot be allocated, but a relabelled image has pixels of their size.
    const int32_t bytes = newFormat == kPixelP8 ? 1 : newFormat == kPixelA8P8 ? 2 : bytesPerPixelOfFormat(newFormat);
    if (bytes == 0 || width < 1 || height < 1)
        return -3;
    if (pixels == nullptr)
        return -10;
    const int64_t row = int64_t{width} * bytes;
    const int64_t total = row * height;
    if (static_cast<uint64_t>(total) > capacity_)
        return -2;
    format = newFormat;
    bytesPerPixel = bytes;
    pitch = static_cast<int32_t>(row);
    byteSize = static_cast<int32_t>(total);
    hasAlpha = pixelFormatHasAlpha(newFormat);
    setLayoutFlags();
    return 0;
}

void GImageBuffer::takePixels(GImageBuffer& source)
{
    if (&source == this)
        return;
    ownedPixels_ = std::move(source.ownedPixels_);
    pixels = source.pixels;
    externalPixels = source.externalPixels;
    capacity_ = source.capacity_;
    format = source.format;
    width = source.width;
    height = source.height;
    bytesPerPixel = source.bytesPerPixel;
    pitch = source.pitch;
    byteSize = source.byteSize;
    hasAlpha = source.hasAlpha;
    setLayoutFlags();
    source.freePixels();
}

void GImageBuffer::clear()
{
    freeAll();
    width = height = 0;
    format = kPixelNone;
    layoutFlags = 0;
    hasColorKey = false;
    std::memset(colorKey, 0, sizeof colorKey);
    colorKeyIndex = 0;
    backgroundIndex = -1;
    greyFlag = hasAlpha = paletteAlpha = false;
    bytesPerPixel = pitch = byteSize = 0;
    loadFlags = 0;
}

void GImageBuffer::freePixels()
{
    ownedPixels_.reset();
    pixels = nullptr;
    externalPixels = false;
    capacity_ = 0;
}

void GImageBuffer::freeAll()
{
    floatPalette.reset();
    palette.reset();
    paletteCount = 0;
    freePixels();
}

int32_t GImageBuffer::allocFloatPalette()
{
    floatPalette.reset(new (std::nothrow) float[256 * 4]());
    if (!floatPalette)
        return -2;
    // The byte palette always holds paletteCount entries.
    if (paletteCount != 256)
        palette.reset();
    paletteCount = 256;
    return 0;
}

int32_t GImageBuffer::allocPalette(int32_t count)
{
    palette.reset();
    paletteCount = 0;
    if (count <= 0)
        return 0;
    const uint64_t bytes = uint64_t(count) * 4;
    if (bytes > allocationCap)
        return -2;
    palette.reset(new (std::nothrow) uint8_t[bytes]());
    if (!palette)
        return -2;
    paletteCount = count;
    return 0;
}

int32_t GImageBuffer::setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!palette || index < 0 || index >= paletteCount)
        return -1;
    uint8_t* entry = &palette[static_cast<size_t>(index) * 4];
    entry[0] = red;
    entry[1] = green;
    entry[2] = blue;
    entry[3] = 255;
    return 0;
}

int32_t GImageBuffer::paletteFromFloat()
{
    if (!floatPalette)
        return -9;
    if (!palette) {
        const int32_t allocated = allocPalette(paletteCount > 0 ? paletteCount : 256);
        if (allocated < 0)
            return allocated;
    }
    const int32_t count = std::min(paletteCount, 256);
    for (int32_t i = 0; i < count * 4; ++i) {
        // Clamped first: a float outside 0..1 (or NaN) must not become an undefined conversion.
        const float value = floatPalette[static_cast<size_t>(i)];
        palette[static_cast<size_t>(i)] = value >= 1.0f ? 255 : value > 0.0f ? static_cast<uint8_t>(value * 255.0f) : 0;
    }
    return 0;
}

bool GImageBuffer::paletteHasAlpha() const
{
    if (!palette)
        return false;
    for (int32_t i = 0; i < paletteCount; ++i) {
        if (palette[static_cast<size_t>(i) * 4 + 3] != 255)
            return true;
    }
    return false;
}

bool GImageBuffer::hasTranslucentPixel() const
{
    if (hasColorKey)
        return true;
    if (format == kPixelPalette4 || format == kPixelPalette8 || format == kPixelP8)
        return paletteHasAlpha();
    return pixelsHaveTranslucency(format, pixels, width, height, pitch);
}

bool GImageBuffer::isGrey()
{
    if (greyFlag)
        return true;
    switch (format) {
    case 2: case 13: case 50: case 51: case 81:
        return true;
    case kPixelPalette8:
        break;
    default:
        return false;
    }
    if (!palette || paletteCount <= 0)
        return false;
    for (int32_t i = 0; i < paletteCount; ++i) {
        const uint8_t* entry = &palette[static_cast<size_t>(i) * 4];
        if (entry[0] != entry[1] || entry[1] != entry[2])
            return false;
    }
    greyFlag = true;
    return true;
}

int32_t GImageBuffer::flipVertical(GImageBuffer* target)
{
    if (pitch == 0)
        return -3;
    if (!pixelsFit())
        return -10;
    if (target != nullptr && target != this) {
        if (!target->pixelsFit())
            return -10;
        const int32_t rows = std::min(height, target->height);
        const size_t rowBytes = static_cast<size_t>(std::min(pitch, target->pitch));
        for (int32_t i = 0; i < rows; ++i)
            std::memcpy(target->pixels + static_cast<size_t>(i) * target->pitch,
                        pixels + static_cast<size_t>(height - 1 - i) * pitch, rowBytes);
        return 0;
    }
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + static_cast<size_t>(top) * pitch;
        uint8_t* b = pixels + static_cast<size_t>(bottom) * pitch;
        std::swap_ranges(a, a + pitch, b);
    }
    return 0;
}
