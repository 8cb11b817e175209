#pragma once

// The in-memory image that decoders fill and texture uploads read: rows bottom-up (the first row in memory
// is the bottom of the picture), pitch = width x bytes per pixel without row padding (packed rows for 1-bit
// and 4-bit images). This is the part the texture upload needs; loading files comes with the readers.
// Callers that change a buffer other threads may see hold its lock.

#include <cstdint>
#include <memory>

#include "base/GCriticalSection.h"

// Pixel-format codes: below 20 and from 200 up the system's own layouts, the others Direct3D 9 numbers.
enum GPixelFormat : int32_t {
    kPixelNone = 0,
    kPixelBW = 1,
    kPixelGray = 2,
    kPixelPalette4 = 3,
    kPixelPalette8 = 4,
    kPixelX1R5G5B5Own = 6,
    kPixelRGB = 8,
    kPixelRGBX = 9,
    kPixelRGBA = 10,
    kPixelGrayAlpha = 13,
    kPixelBGR = 14,
    kPixelBGRA = 15,
    kPixelBGRX = 16,
    kPixelV8U8 = 60,
    kPixelV16U16 = 64,
    kPixelBumpFloat = 200,
};

// Bytes a pixel takes for a format code; 0 for packed (1-bit, 4-bit) and formats that cannot be allocated.
int32_t bytesPerPixelOfFormat(int32_t format);
// Whether a pixel-format code carries alpha.
bool pixelFormatHasAlpha(int32_t format);
// The shared power-of-two rounding: each side to the nearest power of two at or above threshold, upwards
// below it when the maximum allows; equal sides when squareOnly; never below the minimum nor above the
// maximum.
void powerOfTwoTextureSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight, bool squareOnly,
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
};

class GImageBuffer {
public:
    static constexpr uint8_t kPowerOfTwo = 0x01;
    static constexpr uint8_t kSquare = 0x02;
    static constexpr uint8_t kAligned4 = 0x04;
    static constexpr uint8_t kAligned16 = 0x08;

    GImageBuffer() = default;
    ~GImageBuffer();
    GImageBuffer(const GImageBuffer&) = delete;
    GImageBuffer& operator=(const GImageBuffer&) = delete;

    // 0; -2 without memory; -3 for a format that cannot be allocated or a size below 1.
    int32_t allocate(int32_t format, int32_t width, int32_t height);
    // Describes pixel memory that is already in place (borrowed: never freed here); -2 without pixels.
    int32_t setFormat(int32_t format, int32_t width, int32_t height, uint8_t* borrowedPixels);
    void clear();
    void freePixels();
    void freeAll();

    // -3 for a pitch of 0.
    int32_t flipVertical();
    bool isGray() const;
    // In place to 8-bit RGB (8) or RGBA (10); a negative code on failure.
    int32_t convertToRgb();
    int32_t convertToRgba();
    // In place to another format; only what the texture upload needs (the bump layouts to code 200).
    int32_t convertTo(int32_t format);
    // Into target (same format, target's size), rows and columns sampled; -3 without whole bytes a pixel.
    int32_t copyScaled(GImageBuffer& target) const;
    // Sampled resize; 1 when the size is already right, 0 done, negative on failure.
    int32_t resizeTo(int32_t width, int32_t height);
    // Clamps, rounds, raises and squares the size as the options say and resizes; 0 when nothing changed.
    int32_t fitToTextureSize(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight, bool powerOfTwo,
                             bool square, bool filter, int32_t threshold);
    // The size rules, and paletted or grey images converted when the rules do not take them as they are.
    int32_t fitForTexture(const GImageFitRules& rules);

    int32_t setPaletteSize(int32_t count);
    // -1 outside the palette or without one.
    int32_t setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue);
    bool paletteHasAlpha() const;

    int32_t byteSize() const { return pitch * height; }
    GCriticalSection& lock() { return lock_; }

    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool externalPixels = false;
    int32_t format = kPixelNone;
    uint8_t layoutFlags = 0;
    int32_t bytesPerPixel = 0;
    int32_t pitch = 0;
    int32_t paletteCount = 0;
    // Four bytes an entry: red, green, blue, alpha.
    std::unique_ptr<uint8_t[]> palette;
    bool hasColorKey = false;
    uint8_t keyColor[3] = {};
    int32_t keyIndex = -1;
    int32_t backgroundIndex = -1;
    bool gray = false;
    bool hasAlpha = false;
    bool paletteAlpha = false;
    uint32_t loadFlags = 0;

    // RGB, RGBA and grey images to 8-bit indices into a fixed 3-3-2 palette by error diffusion; sources with
    // alpha get index 0 as their colour key. 0 (also for an image already 8-bit paletted), -8 for a format
    // that does not convert to RGB, -2 without memory, or a conversion's failure.
    int32_t reduceColors();

private:
    void setLayoutFlags();
    // Takes new pixel memory of the given description.
    void adopt(std::unique_ptr<uint8_t[]> memory, int32_t newFormat, int32_t newWidth, int32_t newHeight);

    std::unique_ptr<uint8_t[]> ownedPixels_;
    GCriticalSection lock_;
};
