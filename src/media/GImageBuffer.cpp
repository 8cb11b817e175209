/*
 * Holds an image's pixel memory, either owned or borrowed, and brings it to a format and size that
 * a texture takes. allocate or setFormat describes the pixels first, and fitForTexture then
 * converts paletted or grey data and passes the result on for clamping, rounding and sampling.
 * Conversions and resizes read the old pixels into a new block and install it with adopt only when
 * it is complete, so a failed step leaves the previous pixels in place. Palette, colour key and
 * grey flag live beside the pixels and steer how they are read.
 */
#include "media/GImageBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// One pixel in the common order that readPixel produces, whatever the byte order of the source
// format.
struct Rgba {
    uint8_t r, g, b, a;
};

// A power of two has a single bit set, so clearing the lowest one leaves 0: 64 & 63 is 0, but 96 &
// 95 is 64.
bool isPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Packed rows round up to whole bytes: 10 pixels take 2 bytes at 1 bit, 5 pixels take 3 bytes at 4
// bits. The result is 64-bit so that callers can check the range before narrowing it, and 0 for a
// format without a known size.
int64_t pitchOf(int32_t format, int32_t width)
{
    if (format == kPixelBW)
        return (int64_t{width} + 7) / 8;
    if (format == kPixelPalette4)
        return (int64_t{width} + 1) / 2;
    return int64_t{width} * bytesPerPixelOfFormat(format);
}

// Gives zero-filled memory, or null for a size of 0 or less, above INT32_MAX or not available.
// Callers turn null into -2.
std::unique_ptr<uint8_t[]> allocateBytes(int64_t size)
{
    if (size <= 0 || size > INT32_MAX)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
}

// One side rounded to a power of two: the nearer one, but up when it falls below the threshold and the
// maximum allows; never above the maximum's own power of two.
int32_t roundSide(int32_t size, int32_t maximum, int32_t threshold)
{
    // A maximum of 0 or less means no limit. The lower bound of 1 keeps the logarithm defined and
    // the exponent at 0 or more.
    const int32_t limited = std::max(1, maximum > 0 ? std::min(size, maximum) : size);
    const double exponent = std::log2(static_cast<double>(limited));
    int32_t rounded = static_cast<int32_t>(std::floor(exponent + 0.5));
    // Only a side that was rounded down is moved up here. With threshold 128 and maximum 1024, 90
    // has exponent 6.49, rounds to 64 and is raised to 128, while 300 rounds to 256 and stays
    // there.
    if (exponent - rounded > 0.000009 && (1 << rounded) < threshold && (maximum <= 0 || threshold <= maximum))
        ++rounded;
    // An exponent of 31 would not fit a signed 32-bit shift.
    rounded = std::clamp(rounded, 0, 30);
    // Rounding to the nearest power can pass a maximum that is not a power of two: 1000 with
    // maximum 1000 gives 1024, which drops to 512 here.
    while (rounded > 0 && maximum > 0 && (1 << rounded) > maximum)
        --rounded;
    return 1 << rounded;
}

}  // namespace

// Codes 1 and 3 fall to the default because several of their pixels share a byte. Code that
// accepts them must test for them before it reads 0 as unsupported, as allocate and pitchOf do.
int32_t bytesPerPixelOfFormat(int32_t format)
{
    switch (format) {
    case 2: case 4: case 27: case 28: case 50: case 52:
        return 1;
    case 5: case 6: case 7: case 13: case 17: case 23: case 24: case 25: case 26: case 51: case 60: case 61:
    case 70: case 73: case 80: case 81: case 101: case 111: case 117:
        return 2;
    case 8: case 14: case 20:
        return 3;
    case 9: case 10: case 15: case 16: case 18: case 19: case 21: case 22: case 32: case 33: case 62: case 63:
    case 64: case 67: case 71: case 75: case 77: case 79: case 82: case 83: case 102: case 112: case 114:
        return 4;
    case 11:
        return 6;
    case 12: case 36: case 110: case 113: case 115: case 200:
        return 8;
    case 116:
        return 16;
    default:
        return 0;
    }
}

// Paletted codes 3 and 4 are not listed: their transparency lies in the palette entries or the
// colour key, which fitForTexture asks for separately.
bool pixelFormatHasAlpha(int32_t format)
{
    switch (format) {
    case 10: case 12: case 13: case 15: case 18: case 19: case 21: case 25: case 26: case 28: case 29: case 31:
    case 32: case 35: case 36: case 40: case 51: case 52: case 113: case 116: case 202:
        return true;
    default:
        return false;
    }
}

void powerOfTwoTextureSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight, bool squareOnly,
                           int32_t threshold, int32_t& width, int32_t& height)
{
    width = roundSide(width, maxWidth, threshold);
    height = roundSide(height, maxHeight, threshold);
    // Squaring takes the larger rounded side, so 64 x 256 becomes 256 x 256. The minimum is
    // applied afterwards, to each side by itself and without rounding.
    if (squareOnly)
        width = height = std::max(width, height);
    width = std::max(width, minWidth);
    height = std::max(height, minHeight);
}

GImageBuffer::~GImageBuffer()
{
    // Waits for a thread that still holds the lock. The guard ends with this body, before the
    // member lock_ itself is destroyed.
    GCriticalSectionLock hold(lock_);
    freeAll();
}

// Derived from size, pitch and pixel address, so it has to run again after a change to one of
// them. An RGB image 100 wide has a pitch of 300, which divides by 4 but not by 16, so at most
// kAligned4 is set.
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

// Assigning the new owner frees the previous owned block, so the caller must have finished reading
// the old pixels. Borrowed memory is merely no longer pointed to. Palette, colour key and the grey
// flag are not touched; callers adjust the flag where the conversion changes it.
void GImageBuffer::adopt(std::unique_ptr<uint8_t[]> memory, int32_t newFormat, int32_t newWidth, int32_t newHeight)
{
    ownedPixels_ = std::move(memory);
    pixels = ownedPixels_.get();
    externalPixels = false;
    format = newFormat;
    width = newWidth;
    height = newHeight;
    bytesPerPixel = bytesPerPixelOfFormat(newFormat);
    pitch = static_cast<int32_t>(pitchOf(newFormat, newWidth));
    hasAlpha = pixelFormatHasAlpha(newFormat);
    setLayoutFlags();
}

int32_t GImageBuffer::allocate(int32_t newFormat, int32_t newWidth, int32_t newHeight)
{
    // The packed formats have 0 bytes per pixel and would otherwise be refused as unknown.
    const bool packed = newFormat == kPixelBW || newFormat == kPixelPalette4;
    if (newWidth < 1 || newHeight < 1 || (!packed && bytesPerPixelOfFormat(newFormat) == 0))
        return -3;
    // Sizes whose byte count does not fit 32 bits are refused like a failed allocation.
    auto memory = allocateBytes(pitchOf(newFormat, newWidth) * newHeight);
    if (!memory)
        return -2;
    // The old pixels go only after the new block exists, so a refused or failed allocation leaves
    // the image as it was. freePixels keeps the palette, which may therefore be set before or
    // after this call.
    freePixels();
    adopt(std::move(memory), newFormat, newWidth, newHeight);
    // Only direct grey layouts set the flag. For paletted images it becomes false, and isGray
    // looks at the palette entries instead.
    gray = newFormat == 2 || newFormat == 13 || newFormat == 17 || newFormat == 28 || newFormat == 50 ||
           newFormat == 51 || newFormat == 52;
    return 0;
}

// The borrowed rows must follow each other without padding, since the pitch is computed from
// format and width. The memory must outlive its use here and must not lie in the block this buffer
// owns, because freePixels releases that block before the pointer is stored.
int32_t GImageBuffer::setFormat(int32_t newFormat, int32_t newWidth, int32_t newHeight, uint8_t* borrowedPixels)
{
    if (borrowedPixels == nullptr)
        return -2;
    if (newWidth < 1 || newHeight < 1 || pitchOf(newFormat, newWidth) * newHeight > INT32_MAX)
        return -3;
    freePixels();
    format = newFormat;
    width = newWidth;
    height = newHeight;
    bytesPerPixel = bytesPerPixelOfFormat(newFormat);
    pitch = static_cast<int32_t>(pitchOf(newFormat, newWidth));
    pixels = borrowedPixels;
    externalPixels = true;
    hasAlpha = pixelFormatHasAlpha(newFormat);
    setLayoutFlags();
    return 0;
}

void GImageBuffer::clear()
{
    freeAll();
    width = height = 0;
    format = kPixelNone;
    layoutFlags = 0;
    bytesPerPixel = pitch = 0;
    hasColorKey = false;
    // -1 stands for no index, as 0 is a valid palette entry.
    keyIndex = backgroundIndex = -1;
    gray = hasAlpha = paletteAlpha = false;
    loadFlags = 0;
}

void GImageBuffer::freePixels()
{
    // ownedPixels_ is empty while pixels are borrowed, so the reset then frees nothing and the
    // lender keeps its memory.
    ownedPixels_.reset();
    pixels = nullptr;
    externalPixels = false;
}

void GImageBuffer::freeAll()
{
    freePixels();
    palette.reset();
    paletteCount = 0;
}

// Swaps whole rows from both ends through one spare row, so packed formats work too. With 5 rows,
// 0 and 4 then 1 and 3 change places and row 2 stays. An image with a pitch but no pixels counts
// as done.
int32_t GImageBuffer::flipVertical()
{
    if (pitch == 0)
        return -3;
    if (pixels == nullptr)
        return 0;
    auto row = allocateBytes(pitch);
    if (!row)
        return -2;
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + static_cast<size_t>(top) * pitch;
        uint8_t* b = pixels + static_cast<size_t>(bottom) * pitch;
        std::memcpy(row.get(), a, pitch);
        std::memcpy(a, b, pitch);
        std::memcpy(b, row.get(), pitch);
    }
    return 0;
}

// A palette fresh from setPaletteSize is all zero, so entries not yet filled count as transparent
// here.
bool GImageBuffer::paletteHasAlpha() const
{
    for (int32_t i = 0; i < paletteCount; ++i) {
        if (palette[static_cast<size_t>(i) * 4 + 3] != 255)
            return true;
    }
    return false;
}

bool GImageBuffer::isGray() const
{
    if (gray)
        return true;
    // Without the flag only a paletted image can be grey, and only if red, green and blue agree in
    // each entry. Alpha is not compared, and an empty palette gives false.
    if ((format != kPixelPalette8 && format != kPixelPalette4) || paletteCount == 0)
        return false;
    for (int32_t i = 0; i < paletteCount; ++i) {
        const uint8_t* entry = &palette[static_cast<size_t>(i) * 4];
        if (entry[0] != entry[1] || entry[1] != entry[2])
            return false;
    }
    return true;
}

namespace {

// One pixel of the formats that convert to RGB or RGBA; false for other formats.
bool readPixel(const GImageBuffer& image, int32_t x, int32_t y, Rgba& out)
{
    const uint8_t* row = image.pixels + static_cast<size_t>(y) * image.pitch;
    auto fromPalette = [&](int32_t index) {
        // An index past the palette reads as opaque black. This check also keeps a missing palette
        // from being accessed, as its count is 0.
        if (index < image.paletteCount) {
            const uint8_t* entry = &image.palette[static_cast<size_t>(index) * 4];
            out = {entry[0], entry[1], entry[2], entry[3]};
        } else {
            out = {0, 0, 0, 255};
        }
        // The key is applied last so that it overrides the alpha of the entry.
        if (image.hasColorKey && index == image.keyIndex)
            out.a = 0;
    };
    switch (image.format) {
    case kPixelBW: {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5. Without
        // two palette entries, 0 is black and 1 is white.
        const int32_t bit = (row[x / 8] >> (7 - x % 8)) & 1;
        if (image.paletteCount >= 2)
            fromPalette(bit);
        else
            out = {uint8_t(bit * 255), uint8_t(bit * 255), uint8_t(bit * 255), 255};
        return true;
    }
    case kPixelPalette4:
        // Even columns are in the high four bits, odd ones in the low four.
        fromPalette((x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0xF);
        return true;
    case kPixelPalette8:
        fromPalette(row[x]);
        return true;
    case kPixelGray:
        out = {row[x], row[x], row[x], 255};
        return true;
    case kPixelGrayAlpha:
        out = {row[2 * x], row[2 * x], row[2 * x], row[2 * x + 1]};
        return true;
    case kPixelRGB:
        out = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
        return true;
    case kPixelRGBX:
        out = {row[4 * x], row[4 * x + 1], row[4 * x + 2], 255};
        return true;
    case kPixelRGBA:
        out = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
        return true;
    case kPixelBGR:
        out = {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
        return true;
    case kPixelBGRA:
        out = {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
        return true;
    case kPixelBGRX:
        out = {row[4 * x + 2], row[4 * x + 1], row[4 * x], 255};
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace {

// Fills memory with tightly packed RGB or RGBA and leaves the image itself unchanged; the caller
// installs the block with adopt. Returns target on success, so callers test only for a negative
// result.
int32_t convertToChannels(GImageBuffer& image, int32_t target, int32_t channels,
                          std::unique_ptr<uint8_t[]>& memory)
{
    Rgba probe{};
    // Reading one pixel first finds out whether the format is supported, before memory is taken.
    // The size checks come before it because pixel 0, 0 must exist.
    if (image.pixels == nullptr || image.width < 1 || image.height < 1 || !readPixel(image, 0, 0, probe))
        return -3;
    memory = allocateBytes(static_cast<int64_t>(image.width) * image.height * channels);
    if (!memory)
        return -2;
    uint8_t* out = memory.get();
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            Rgba pixel{};
            readPixel(image, x, y, pixel);
            *out++ = pixel.r;
            *out++ = pixel.g;
            *out++ = pixel.b;
            if (channels == 4)
                *out++ = pixel.a;
        }
    }
    return target;
}

}  // namespace

int32_t GImageBuffer::convertToRgb()
{
    if (format == kPixelRGB)
        return 0;
    std::unique_ptr<uint8_t[]> memory;
    const int32_t result = convertToChannels(*this, kPixelRGB, 3, memory);
    if (result < 0)
        return result;
    adopt(std::move(memory), kPixelRGB, width, height);
    // The three channels are now stored separately, so isGray must no longer report a grey layout,
    // even if their values are equal.
    gray = false;
    return 0;
}

// Alpha comes from the source pixel, its palette entry or the colour key; formats without any of
// these get 255.
int32_t GImageBuffer::convertToRgba()
{
    if (format == kPixelRGBA)
        return 0;
    std::unique_ptr<uint8_t[]> memory;
    const int32_t result = convertToChannels(*this, kPixelRGBA, 4, memory);
    if (result < 0)
        return result;
    adopt(std::move(memory), kPixelRGBA, width, height);
    gray = false;
    return 0;
}

int32_t GImageBuffer::convertTo(int32_t target)
{
    if (target == format)
        return 0;
    if (target == kPixelRGB)
        return convertToRgb();
    if (target == kPixelRGBA)
        return convertToRgba();
    // Apart from RGB and RGBA, the one conversion offered is from the two signed bump layouts to a
    // pair of floats, 8 bytes a pixel.
    if (target != kPixelBumpFloat || (format != kPixelV8U8 && format != kPixelV16U16) || pixels == nullptr)
        return -3;
    auto memory = allocateBytes(static_cast<int64_t>(width) * height * 8);
    if (!memory)
        return -2;
    auto* out = reinterpret_cast<float*>(memory.get());
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x) {
            // Signed components are scaled so that the largest positive value becomes 1: 127 / 127
            // for bytes, 32767 / 32767 for 16-bit values. The most negative value lands slightly
            // below -1.
            if (format == kPixelV8U8) {
                *out++ = static_cast<float>(static_cast<int8_t>(row[2 * x])) / 127.0f;
                *out++ = static_cast<float>(static_cast<int8_t>(row[2 * x + 1])) / 127.0f;
            } else {
                int16_t du = 0;
                int16_t dv = 0;
                // Copied bytewise because the row address need not be aligned for 16-bit reads.
                std::memcpy(&du, row + 4 * x, 2);
                std::memcpy(&dv, row + 4 * x + 2, 2);
                *out++ = static_cast<float>(du) / 32767.0f;
                *out++ = static_cast<float>(dv) / 32767.0f;
            }
        }
    }
    adopt(std::move(memory), kPixelBumpFloat, width, height);
    return 0;
}

// Takes the nearest source pixel at or before each position and blends nothing, so palette indices
// stay valid. The target must already be allocated.
int32_t GImageBuffer::copyScaled(GImageBuffer& target) const
{
    const int32_t bytes = bytesPerPixelOfFormat(format);
    if (bytes == 0 || target.format != format || target.pixels == nullptr || pixels == nullptr)
        return -3;
    for (int32_t y = 0; y < target.height; ++y) {
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * height / target.height);
        const uint8_t* source = pixels + static_cast<size_t>(sy) * pitch;
        uint8_t* out = target.pixels + static_cast<size_t>(y) * target.pitch;
        for (int32_t x = 0; x < target.width; ++x) {
            // Going from 3 to 5 columns reads source columns 0, 0, 1, 1, 2. The 64-bit product
            // avoids overflow, and rounding down keeps the result below the source width.
            const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * width / target.width);
            std::memcpy(out + static_cast<size_t>(x) * bytes, source + static_cast<size_t>(sx) * bytes, bytes);
        }
    }
    return 0;
}

int32_t GImageBuffer::resizeTo(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height)
        return 1;
    // Packed formats are refused since their pixels cannot be copied as whole bytes; fitForTexture
    // converts them beforehand.
    if (newWidth < 1 || newHeight < 1 || bytesPerPixelOfFormat(format) == 0)
        return -3;
    GImageBuffer scaled;
    const int32_t allocated = scaled.allocate(format, newWidth, newHeight);
    if (allocated < 0)
        return allocated;
    const int32_t copied = copyScaled(scaled);
    if (copied < 0)
        return copied;
    adopt(std::move(scaled.ownedPixels_), format, newWidth, newHeight);
    // The block now belongs to this image, so the temporary must not keep pointing to it.
    scaled.pixels = nullptr;
    return 0;
}

int32_t GImageBuffer::fitToTextureSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight,
                                       bool powerOfTwo, bool square, bool, int32_t threshold)
{
    int32_t w = maxWidth > 0 ? std::min(width, maxWidth) : width;
    int32_t h = maxHeight > 0 ? std::min(height, maxHeight) : height;
    // Only the rounding is wanted from this call, so it gets minimums of 1 and no squaring; both
    // follow below. With maximum 1024 and threshold 128, 300 x 100 becomes 256 x 128, and 256 x
    // 256 if square.
    if (powerOfTwo)
        powerOfTwoTextureSize(1, 1, maxWidth, maxHeight, false, threshold, w, h);
    w = std::max(w, minWidth);
    h = std::max(h, minHeight);
    if (square)
        w = h = std::max(w, h);
    const int32_t result = resizeTo(w, h);
    // Repeated here because resizeTo does not reach adopt when the size already fits.
    setLayoutFlags();
    if (result == 1)
        return 0;
    // The codes are the reverse of resizeTo's: 1 here means that the image was resized, 0 that its
    // size was already right.
    return result < 0 ? result : 1;
}

int32_t GImageBuffer::fitForTexture(const GImageFitRules& rules)
{
    if (format == kPixelPalette8 || format == kPixelPalette4 || format == kPixelBW) {
        // 1-bit and 4-bit images are converted even if palettes are accepted, because the resize
        // below needs whole bytes per pixel.
        if (!rules.acceptsPalette || format != kPixelPalette8) {
            // A colour key needs an alpha channel as well, since keyed pixels become alpha 0 in
            // the conversion.
            const bool alpha = (paletteHasAlpha() || hasColorKey) && rules.keepsAlpha;
            const int32_t converted = alpha ? convertToRgba() : convertToRgb();
            if (converted < 0)
                return converted;
        }
    } else if (isGray() && !rules.acceptsLuminance) {
        const int32_t converted = pixelFormatHasAlpha(format) && rules.keepsAlpha ? convertToRgba() : convertToRgb();
        if (converted < 0)
            return converted;
    }
    return fitToTextureSize(rules.minWidth, rules.minHeight, rules.maxWidth, rules.maxHeight, rules.powerOfTwo,
                            rules.square, false, rules.threshold);
}

int32_t GImageBuffer::setPaletteSize(int32_t count)
{
    // The old palette is dropped first, so it is gone even when the new allocation fails. The
    // count is set only once memory exists, so a count above 0 implies a palette.
    palette.reset();
    paletteCount = 0;
    if (count <= 0)
        return 0;
    palette = allocateBytes(static_cast<int64_t>(count) * 4);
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
    // Entries set here are opaque; a transparent one needs its fourth byte written in palette
    // directly.
    entry[3] = 255;
    return 0;
}
