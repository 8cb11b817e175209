#pragma once

// Image files to image buffers: the dispatcher over file-type codes, the readers it calls, and the fitting
// of a decoded image to what the texture code asked for (size limits, powers of two, square sides and the
// pixel formats it accepts). Every reader leaves the bottom row of the picture first in memory, except the
// PPM reader, which keeps the file's order. Results are 0 or more on success; -1 general failure, -2 out of
// memory, -3 format not allocatable, -4 TIFF image unreadable, -5 wrong file kind or decoder error, -6 file
// not opened, -7 file too short, -8 type or conversion not supported, -10 no pixels to scale, -20
// (GImageBuffer::kClaimRefused) a header claiming more pixels than its file can hold.
//
// Paths are wide; the libraries get them in UTF-8. Sizes from file headers go through the buffer's capped
// allocate, so a lying header fails with a negative code instead of a huge allocation.

#include <cstdint>
#include <cstdio>
#include <string>

class GImageBuffer;
struct IStream;

// What the texture code asks of a decoded image.
struct GImageLoadOptions {
    uint32_t flags = 0;
    int32_t maxWidth = 1024;
    int32_t maxHeight = 1024;
    int32_t minWidth = 1;
    int32_t minHeight = 1;
    // Power-of-two sizes below this are rounded up instead of to the nearest.
    int32_t roundUpBelow = 0;
    uint8_t powerOfTwo = 1;
    // Used instead of powerOfTwo by the frame path of applyLoadOptions.
    uint8_t powerOfTwoAlt = 1;
    uint8_t square = 0;
    uint8_t filter = 0;
    // Own codes become device formats after decoding; also the deviceLayout of the PNG, JPEG and JPEG 2000
    // file readers.
    uint8_t toDeviceFormat = 0;

    bool operator==(const GImageLoadOptions&) const = default;
};

// The file-type codes the dispatcher reads (the codes of the file-type table, which media cannot include).
constexpr int32_t kImageTypeBmp = 27;
constexpr int32_t kImageTypeIco = 28;
constexpr int32_t kImageTypeAni = 30;
constexpr int32_t kImageTypeSgi = 31;
constexpr int32_t kImageTypeJpeg = 32;
constexpr int32_t kImageTypeJpegStereo = 33;
constexpr int32_t kImageTypeJp2 = 34;
constexpr int32_t kImageTypeJ2k = 36;
constexpr int32_t kImageTypeGif = 37;
constexpr int32_t kImageTypeTga = 38;
constexpr int32_t kImageTypePpm = 39;
constexpr int32_t kImageTypePng = 41;
constexpr int32_t kImageTypeTiff = 46;
constexpr int32_t kImageTypeHtml = 89;

// Load flags (GImageLoadOptions::flags, kept in the buffer's loadFlags).
constexpr uint32_t kLoadKeep1BitBmp = 0x2;
constexpr uint32_t kLoadKeepGrey = 0x4;
constexpr uint32_t kLoadKeep4BitBmp = 0x8;
constexpr uint32_t kLoadKeepPalette = 0x10;
constexpr uint32_t kLoadKeepRgb = 0x100;
constexpr uint32_t kLoadKeepAlpha = 0x400;
constexpr uint32_t kLoadKeepGreyAlpha = 0x2000;
constexpr uint32_t kLoadJpeg2000Bgrx = 0x10000;

int32_t decodeImageFile(int32_t type, const wchar_t* path, GImageBuffer& buffer, uint8_t toDeviceFormat);
// With options: loadFlags from them, dispatch, then scaleToConstraints and the format fitting. Without
// options only the dispatch. decodedWidth and decodedHeight get the size as decoded.
int32_t loadAndFit(int32_t type, const wchar_t* path, const GImageLoadOptions* options, GImageBuffer& buffer,
                   int32_t& decodedWidth, int32_t& decodedHeight);
// The fitting of loadAndFit after the dispatch: the size policy, the format fitting and the device format.
int32_t fitToOptions(const GImageLoadOptions& options, GImageBuffer& buffer);
// The format fitting of loadAndFit: palettes, grey and alpha kept, converted or reduced as the flags say.
int32_t fitLoadedFormat(GImageBuffer& buffer, uint32_t flags);
// Dispatch with loadFlags = flags and no scaling, then the flags-only format fitting.
int32_t loadImageFile(int32_t type, const wchar_t* path, GImageBuffer& buffer, uint32_t flags);
// For an image already decoded (animation frames): the size policy, then palette and grey images to RGB(A).
int32_t applyLoadOptions(const GImageLoadOptions& options, uint32_t flags, bool useAlternative, GImageBuffer& buffer);
// The size policy: clamp to the maxima, round to powers of two (up below roundUpBelow when the maximum
// allows), raise to the minima, square; resample when the size changed. Adds the layout flags asked for.
int32_t scaleToConstraints(GImageBuffer& buffer, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                           int32_t maxHeight, bool powerOfTwo, bool square, bool filter, int32_t roundUpBelow);

// Readers. deviceLayout asks for the layouts a device uploads directly (blue, green, red, filler or alpha).
int32_t readPpmFile(GImageBuffer& buffer, const wchar_t* path);
// TGA: rows top-first (the dispatcher flips them); 0 or -1, with messages on the standard error stream.
int32_t readTgaFile(GImageBuffer& buffer, const char* path);
// SGI: the file's first row (the picture's bottom) first; 0, -6 or an allocation code.
int32_t readSgiFile(GImageBuffer& buffer, const wchar_t* path);
// BMP: blue-green-red pixels (the dispatcher swaps them); 1- and 4-bit images widened to one index a byte
// unless loadFlags keep them; 0, -5, -6, -8 or an allocation code.
int32_t readDibFile(GImageBuffer& buffer, const char* path);
// ICO, CUR and ANI: the entry a cursor loader would pick as blue-green-red-alpha; -6 when unreadable.
int32_t readIconFile(GImageBuffer& buffer, const wchar_t* path);
// flipNeeded is set when the rows arrived top-first.
int32_t readTiffFile(const wchar_t* path, GImageBuffer& buffer, bool& flipNeeded);
int32_t readPngFile(const char* path, GImageBuffer& buffer, bool deviceLayout);
int32_t readPngStream(IStream* stream, GImageBuffer& buffer);
// 1 on success.
int32_t readJpegFile(GImageBuffer& buffer, std::FILE* file, bool deviceLayout);
int32_t readJpegStream(IStream* stream, GImageBuffer& buffer);
// errorText, when given, receives the codec's text of a failed decode.
int32_t readJpeg2000File(const wchar_t* path, GImageBuffer& buffer, bool deviceLayout,
                         std::string* errorText = nullptr);
int32_t readJpeg2000Stream(IStream* stream, GImageBuffer& buffer, std::string* errorText = nullptr);
