#pragma once

// The in-memory image that decoders fill and texture uploads read: rows bottom-up (the first row in memory
// is the bottom of the picture), pitch = width x bytes per pixel without row padding (packed rows for 1-bit
// and 4-bit images). Results are 0 or more on success, else -2 out of memory, -3 format not allocatable,
// -8 conversion not supported, -9 no palette, -10 no pixels. The buffer is not thread safe: its owners
// hold lock() around decoding and around changes of the device references.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "base/GCodeTable.h"
#include "base/GCriticalSection.h"
#include "platform/com/ComRef.h"
#include "platform/com/ComTypes.h"
#include "platform/com/IStream.h"

struct GImageLoadOptions;
struct IDirect3DDevice9;

constexpr int32_t pixelFormatFourCC(char a, char b, char c, char d)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(a)) |
                                static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Pixel-format codes: below 20 and from 200 up the system's own layouts, the others Direct3D 9 numbers.
enum GPixelFormat : int32_t {
    kPixelInvalid = -1,
    kPixelNone = 0,
    kPixelBW = 1,
    kPixelGray = 2,
    kPixelPalette4 = 3,
    kPixelPalette8 = 4,
    kPixelX1R5G5B5Own = 6,
    kPixelR5G6B5Own = 7,
    kPixelRGB = 8,
    kPixelRGBX = 9,
    kPixelRGBA = 10,
    kPixelGrayAlpha = 13,
    kPixelBGR = 14,
    kPixelBGRA = 15,
    kPixelBGRX = 16,
    kPixelABGR = 18,
    kPixelARGB = 19,
    kPixelR8G8B8 = 20,
    kPixelA8R8G8B8 = 21,
    kPixelX8R8G8B8 = 22,
    kPixelR5G6B5 = 23,
    kPixelX1R5G5B5 = 24,
    kPixelA1R5G5B5 = 25,
    kPixelA4R4G4B4 = 26,
    kPixelR3G3B2 = 27,
    kPixelA8 = 28,
    kPixelA8R3G3B2 = 29,
    kPixelA8B8G8R8 = 32,
    kPixelA8P8 = 40,
    kPixelP8 = 41,
    kPixelL8 = 50,
    kPixelA8L8 = 51,
    kPixelA4L4 = 52,
    kPixelV8U8 = 60,
    kPixelL6V5U5 = 61,
    kPixelX8L8V8U8 = 62,
    kPixelQ8W8V8U8 = 63,
    kPixelV16U16 = 64,
    kPixelL16 = 81,
    kPixelBumpFloat = 200,
    kPixelRGBF = 201,
    kPixelRGBAF = 202,
    kPixelUYVY = pixelFormatFourCC('U', 'Y', 'V', 'Y'),
    kPixelYUY2 = pixelFormatFourCC('Y', 'U', 'Y', '2'),
    kPixelDXT1 = pixelFormatFourCC('D', 'X', 'T', '1'),
    kPixelDXT2 = pixelFormatFourCC('D', 'X', 'T', '2'),
    kPixelDXT3 = pixelFormatFourCC('D', 'X', 'T', '3'),
    kPixelDXT4 = pixelFormatFourCC('D', 'X', 'T', '4'),
    kPixelDXT5 = pixelFormatFourCC('D', 'X', 'T', '5'),
};

// The names of the pixel formats, first match wins both ways (codeTableFind, codeTableLookup).
extern const GCodeName pixelFormatNames[];

// Bytes a pixel takes as allocate derives it; 0 for packed (1-bit, 4-bit) and formats that cannot be allocated.
int32_t bytesPerPixelOfFormat(int32_t format);
bool pixelFormatHasAlpha(int32_t format);
bool pixelFormatIsLuminance(int32_t format);
bool pixelFormatIsRgbNoAlpha(int32_t format);
bool pixelFormatIsRgba8(int32_t format);
// Whether some pixel's alpha lies below opaque, for rows of pitch bytes. True for alpha formats whose alpha
// is not one whole byte (packed, float, compressed): they are taken as translucent unseen.
bool pixelsHaveTranslucency(int32_t format, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch);
// 1 for 8-bit channels, 2 for 16-bit, 4 for 32-bit, 0 otherwise.
int32_t pixelFormatChannelClass(int32_t format);
int32_t bitCount(uint32_t mask);
// S_OK with the bits of each channel, or all 0 and E_FAIL for a format without such a description.
HRESULT pixelFormatChannelBits(int32_t format, int32_t& red, int32_t& green, int32_t& blue, int32_t& alpha);
HRESULT depthFormatBits(int32_t format, int32_t& depth, int32_t& stencil);

// The 32-byte pixel-format record of a DDS file header.
struct GDdsPixelFormat {
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    uint32_t rgbBitCount = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
};

// The format code of a DDS pixel-format record (0 when none fits), with a display name for it.
int32_t pixelFormatFromDds(const GDdsPixelFormat& pixelFormat, std::string& name);
// The record a DDS file of this format carries; null for formats that are not written.
const GDdsPixelFormat* ddsPixelFormatOf(int32_t format);

// The shared power-of-two rounding for device textures: each side clamped to its maximum and rounded to the
// nearest power of two, upwards when that falls below threshold; equal sides when squareOnly; never below
// the minimum. True when the size changed.
bool powerOfTwoTextureSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight, bool squareOnly,
                           int32_t threshold, int32_t& width, int32_t& height);

// What a texture accepts, taken from the render state's texture options by the caller.
struct GImageFitRules {
    int32_t minWidth = 1;
    int32_t minHeight = 1;
    int32_t maxWidth = 1024;
    int32_t maxHeight = 1024;
    bool powerOfTwo = true;
    bool square = false;
    int32_t threshold = 128;
    bool acceptsPalette = false;
    bool keepsAlpha = true;
    bool acceptsLuminance = true;
    bool filter = false;
};

// What is known of an image that lives on the device.
struct GDeviceImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    int32_t format = 0;
    int32_t resourceType = 0;
    int32_t imageFileFormat = 0;
};

// One palette entry as the graphics library takes it.
struct GDevicePaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

// Bytes from the file's position to its end; 0 when that cannot be told. What a reader checks a header's
// claim against.
int64_t imageBytesLeft(std::FILE* file);
// The same for a file named by path (from its start).
int64_t imageFileBytes(const char* path);

class GImageBuffer {
public:
    static constexpr uint8_t kPowerOfTwo = 0x01;
    static constexpr uint8_t kSquare = 0x02;
    static constexpr uint8_t kAligned4 = 0x04;
    static constexpr uint8_t kAligned16 = 0x08;
    // Far above any real texture; untrusted headers must not make a session allocate gigabytes.
    static constexpr uint64_t kDefaultAllocationCap = uint64_t{1} << 30;

    GImageBuffer() = default;
    ~GImageBuffer();
    GImageBuffer(const GImageBuffer&) = delete;
    GImageBuffer& operator=(const GImageBuffer&) = delete;

    // Allocates pitch x height bytes (computed in 64 bits) for the format and size: -3 when the format cannot
    // be allocated (bytesPerPixel 0, no pixels), -2 when the byte count passes allocationCap or the 32-bit
    // fields or memory is short (the buffer then stays as it was). A reader that writes every byte or fails
    // passes zeroed false and skips clearing memory it overwrites anyway.
    int32_t allocate(int32_t format, int32_t width, int32_t height, bool zeroed = true);
    // A reader's check of its header before it allocates: width x height pixels against what bytesLeft
    // bytes of its file can give at most pixelsPerByte pixels a byte (the inverse of a pixel's file bytes
    // for plain data, the format's best compression otherwise). False when they cannot fit: the claim is
    // then kept (claimRefused) for the caller's message and the reader returns kClaimRefused.
    bool claimFits(int32_t claimedWidth, int32_t claimedHeight, int64_t bytesLeft, double pixelsPerByte);
    bool claimRefused() const { return refusedFileBytes >= 0; }
    static constexpr int32_t kClaimRefused = -20;
    // Describes the current pixels under a new format and size; -2 without pixels or when they are too small,
    // -3 for a format without whole bytes a pixel (17 and 73 included).
    int32_t setFormat(int32_t format, int32_t width, int32_t height);
    // Adopts caller-owned memory of at least the described size, never freed here; then setFormat.
    int32_t wrapMemory(uint8_t* memory, int32_t format, int32_t width, int32_t height);
    // Takes the pixels of source with its format and size (owned pixels change owner); source keeps none.
    // How a decode or a conversion into a second buffer replaces this buffer's pixels.
    void takePixels(GImageBuffer& source);
    // Zeroes the core image record (backgroundIndex -1, loadFlags 0); what it owned is freed.
    void clear();
    void freePixels();
    void freeAll();

    int32_t allocFloatPalette();
    int32_t allocPalette(int32_t count);
    // -1 outside the palette or without one.
    int32_t setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue);
    // -9 without a float palette.
    int32_t paletteFromFloat();
    bool paletteHasAlpha() const;
    // Some pixel (through the palette for paletted images) has alpha below opaque; a colour key counts.
    bool hasTranslucentPixel() const;
    // Remembers a grey palette in the grey flag.
    bool isGrey();

    // Rows reversed in place, or copied reversed into another target; -3 for a pitch of 0.
    int32_t flipVertical(GImageBuffer* target = nullptr);
    // Resample into an allocated target of the same format; -3 without whole bytes a pixel.
    int32_t scaleNearest(GImageBuffer& target) const;
    int32_t scaleFiltered(GImageBuffer& target) const;
    // 1 when done or already of that size.
    int32_t scaleTo(int32_t width, int32_t height, bool filter);
    // Clamps, rounds, raises and squares the size as the options say and resizes; 0 when nothing changed.
    int32_t fitToTextureSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight, bool powerOfTwo,
                             bool square, bool filter, int32_t threshold);
    // The size rules, then paletted or grey images converted when the rules do not take them as they are.
    int32_t fitForTexture(const GImageFitRules& rules);

    // Decodes a file of a file-type code under lock(), fitting it to the options (defaultLoadOptions when
    // null); records the decoded size in sourceWidth and sourceHeight.
    int32_t loadFile(int32_t type, const wchar_t* path, const GImageLoadOptions* options);

    int32_t convertTo(int32_t format);
    int32_t convertToRgb();
    int32_t convertToRgba();
    int32_t convertToDeviceFormat();
    int32_t convertToBump(int32_t format);
    // Pixel byte k becomes old byte order[k], for the first bytesPerPixel (at most six) entries.
    int32_t permuteChannels(std::span<const int32_t> order);
    // count bytes of 1-bit pixels to one byte (0 or 1) a bit, most significant first; source and target may
    // be the same memory.
    static void expandBits(const uint8_t* source, size_t count, uint8_t* target);

    GCriticalSection& lock() { return lock_; }

    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool externalPixels = false;
    int32_t format = kPixelNone;
    uint8_t layoutFlags = 0;
    int32_t paletteCount = 0;
    // Four bytes an entry: red, green, blue, alpha.
    std::unique_ptr<uint8_t[]> palette;
    // 256 entries of four floats in 0..1 when present.
    std::unique_ptr<float[]> floatPalette;
    bool hasColorKey = false;
    // Red, green and blue of the transparent colour; one byte spare.
    uint8_t colorKey[4] = {};
    int32_t colorKeyIndex = 0;
    int32_t backgroundIndex = -1;
    // The remembered answer of isGrey.
    bool greyFlag = false;
    int32_t bytesPerPixel = 0;
    int32_t pitch = 0;
    int32_t byteSize = 0;
    uint32_t loadFlags = 0xFFFFFFFFu;
    bool hasAlpha = false;
    bool paletteAlpha = false;

    int32_t sourceWidth = -1;
    int32_t sourceHeight = -1;
    const GImageLoadOptions* defaultLoadOptions = nullptr;
    uint8_t isDeviceTexture = 0;
    ComRef<IStream> sourceStream;
    GDeviceImageInfo deviceImageInfo;
    std::unique_ptr<GDevicePaletteEntry[]> devicePalette;
    ComRef<IUnknown> deviceSurface;
    ComRef<IUnknown> deviceTexture;
    int32_t deviceFormat = 0;
    // The byte count allocate refuses to pass; owners set it from their settings.
    uint64_t allocationCap = kDefaultAllocationCap;
    // The last refused claim: its size and the bytes its file had left (-1: none refused).
    int32_t refusedWidth = 0;
    int32_t refusedHeight = 0;
    int64_t refusedFileBytes = -1;
    // The bytes of the last allocation allocationCap refused (0: none), its size in refusedWidth and
    // refusedHeight.
    int64_t refusedBytes = 0;
    bool capRefused() const { return refusedBytes > 0; }

    // RGB, RGBA and grey images to 8-bit indices into a fixed 3-3-2 palette by error diffusion; sources with
    // alpha get index 0 as their colour key. 0 (also for an image already 8-bit paletted), -8 for a format
    // that does not convert to RGB, -2 without memory, or a conversion's failure.
    int32_t reduceColors();
    // Makes this icon (BGRA, rows bottom-up, alpha 0 where transparent, as readIconFile gives it) the
    // device's cursor with the hot spot, its top-left pixels stamped with "D3D". E_FAIL for another format
    // or no pixels, else the failing device call's result.
    HRESULT iconToDeviceCursor(IDirect3DDevice9* device, uint32_t hotSpotX, uint32_t hotSpotY) const;

private:
    // Derives bytes per pixel, pitch and size of a format; false for formats without whole bytes a pixel.
    static bool layoutOf(int32_t format, int32_t width, int32_t height, int32_t& bytes, int32_t& rowBytes,
                         int64_t& total);
    void setLayoutFlags();
    // Whether pixels hold every row the description names; public fields set by hand may say otherwise.
    bool pixelsFit() const;
    // Takes new owned pixel memory of the given description (format allocatable, size checked).
    void adopt(std::unique_ptr<uint8_t[]> memory, size_t capacity, int32_t newFormat, int32_t newWidth,
               int32_t newHeight);
    // Gives the current pixels another format of the same or smaller size; -2 when they are too small.
    int32_t relabel(int32_t newFormat);
    // Expands palette indices into four bytes red, green, blue, alpha under the given format code.
    int32_t expandPalette(int32_t target);
    // Memory for bytes pixels, zeroed when asked; null when it passes the cap or the 32-bit fields, or memory
    // is short.
    std::unique_ptr<uint8_t[]> newPixels(int64_t bytes, bool zeroed = true) const;

    std::unique_ptr<uint8_t[]> ownedPixels_;
    // Bytes the pixels are known to hold: a description never claims more.
    size_t capacity_ = 0;
    GCriticalSection lock_;
};
