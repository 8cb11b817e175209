#include "media/image/GImageLoad.h"

#include <cstdio>

#include "base/GString.h"
#include "media/image/GGifDecoder.h"
#include "media/image/GImageBuffer.h"
#include "platform/posix/PosixFile.h"

int32_t fitLoadedFormat(GImageBuffer& buffer, uint32_t flags)
{
    const bool keepPalette = (flags & kLoadKeepPalette) != 0;
    const bool keepRgb = (flags & kLoadKeepRgb) != 0;
    const bool keepAlpha = (flags & kLoadKeepAlpha) != 0;
    switch (buffer.format) {
    case kPixelGray:
        if (flags & kLoadKeepGrey)
            return 0;
        if (buffer.hasColorKey && keepAlpha)
            return buffer.convertToRgba();
        if (!keepRgb && keepPalette)
            return buffer.reduceColors();
        return buffer.convertToRgb();
    case kPixelPalette8:
        if (keepPalette)
            return 0;
        return buffer.hasColorKey && keepAlpha ? buffer.convertToRgba() : buffer.convertToRgb();
    case kPixelRGB:
        return keepPalette && !keepRgb ? buffer.reduceColors() : 0;
    case kPixelRGBA:
        return keepAlpha ? 0 : buffer.convertToRgb();
    case kPixelGrayAlpha:
        if (flags & kLoadKeepGreyAlpha)
            return 0;
        if (keepAlpha)
            return buffer.convertToRgba();
        if (keepRgb)
            return buffer.convertToRgb();
        return keepPalette ? buffer.reduceColors() : buffer.convertToRgb();
    default:
        return 0;
    }
}

namespace {

// The flags-only fitting of loadImageFile.
int32_t fitWithFlags(GImageBuffer& buffer, uint32_t flags)
{
    const auto greyFallThrough = [&] {
        return (flags & kLoadKeepRgb) || !(flags & kLoadKeepPalette) ? buffer.convertToRgb() : buffer.reduceColors();
    };
    const auto rgbRule = [&] {
        return (flags & kLoadKeepPalette) && !(flags & kLoadKeepRgb) ? buffer.reduceColors() : 0;
    };
    switch (buffer.format) {
    case kPixelGray:
        return flags & kLoadKeepGrey ? 0 : greyFallThrough();
    case kPixelPalette8:
        return flags & kLoadKeepPalette ? 0 : buffer.convertToRgb();
    case kPixelRGBA: {
        if (flags & kLoadKeepAlpha)
            return 0;
        const int32_t converted = buffer.convertToRgb();
        return converted < 0 ? converted : rgbRule();
    }
    case kPixelRGB:
        return rgbRule();
    case kPixelGrayAlpha:
        if (flags & kLoadKeepGreyAlpha)
            return 0;
        return flags & kLoadKeepAlpha ? buffer.convertToRgba() : greyFallThrough();
    default:
        return 0;
    }
}

int32_t readJpegPath(const wchar_t* path, GImageBuffer& buffer, bool deviceLayout)
{
    std::FILE* file = openRegularFileForReading(stringToUtf8(path).c_str());
    if (!file)
        return -6;
    const int32_t result = readJpegFile(buffer, file, deviceLayout);
    std::fclose(file);
    return result;
}

int32_t decodeWithReader(int32_t type, const wchar_t* path, GImageBuffer& buffer, uint8_t toDeviceFormat)
{
    if (!path)
        return -6;
    const bool deviceLayout = toDeviceFormat != 0;
    if (type == kImageTypeJpeg || type == kImageTypeJpegStereo)
        return readJpegPath(path, buffer, deviceLayout);
    if (type >= kImageTypeJp2 && type <= kImageTypeJ2k)
        return readJpeg2000File(path, buffer, deviceLayout);
    if (type == kImageTypePpm)
        return readPpmFile(buffer, path);
    if (type == kImageTypePng)
        return readPngFile(stringToUtf8(path).c_str(), buffer, deviceLayout);
    if (type == kImageTypeTiff) {
        bool flipNeeded = false;
        const int32_t result = readTiffFile(path, buffer, flipNeeded);
        if (result >= 0 && flipNeeded)
            buffer.flipVertical();
        return result;
    }
    if (type == kImageTypeHtml)
        return -5;
    if (type == kImageTypeBmp) {
        const int32_t result = readDibFile(buffer, stringToUtf8(path).c_str());
        if (result >= 0 && (buffer.bytesPerPixel == 3 || buffer.bytesPerPixel == 4)) {
            static constexpr int32_t kSwap[] = {2, 1, 0, 3};
            buffer.permuteChannels(kSwap);
        }
        return result;
    }
    if (type >= kImageTypeIco && type <= kImageTypeAni)
        return readIconFile(buffer, path);
    if (type == kImageTypeSgi)
        return readSgiFile(buffer, path);
    if (type == kImageTypeGif || type == kImageTypeTga) {
        const int32_t result =
            type == kImageTypeGif ? readGifFile(buffer, path) : readTgaFile(buffer, stringToUtf8(path).c_str());
        if (result >= 0)
            buffer.flipVertical();
        return result;
    }
    return -8;
}

}  // namespace

int32_t decodeImageFile(int32_t type, const wchar_t* path, GImageBuffer& buffer, uint8_t toDeviceFormat)
{
    buffer.refusedFileBytes = -1;
    buffer.refusedBytes = 0;
    const int32_t result = decodeWithReader(type, path, buffer, toDeviceFormat);
    // Readers may leave memory they did not fill when they fail.
    if (result < 0)
        buffer.freePixels();
    return result;
}

int32_t loadAndFit(int32_t type, const wchar_t* path, const GImageLoadOptions* options, GImageBuffer& buffer,
                   int32_t& decodedWidth, int32_t& decodedHeight)
{
    if (options)
        buffer.loadFlags = options->flags;
    const int32_t decoded = decodeImageFile(type, path, buffer, options ? options->toDeviceFormat : 0);
    decodedWidth = buffer.width;
    decodedHeight = buffer.height;
    if (!options || decoded < 0)
        return decoded;
    return fitToOptions(*options, buffer);
}

int32_t fitToOptions(const GImageLoadOptions& options, GImageBuffer& buffer)
{
    const int32_t scaled =
        scaleToConstraints(buffer, options.minWidth, options.minHeight, options.maxWidth, options.maxHeight,
                           options.powerOfTwo != 0, options.square != 0, options.filter != 0, options.roundUpBelow);
    if (scaled < 0)
        return scaled;
    const int32_t before = buffer.format;
    const int32_t fitted = fitLoadedFormat(buffer, options.flags);
    if (fitted < 0)
        return fitted;
    int32_t result = buffer.format != before ? fitted : scaled;
    if (options.toDeviceFormat) {
        const int32_t device = buffer.convertToDeviceFormat();
        if (device < 0)
            return device;
    }
    return result;
}

int32_t GImageBuffer::loadFile(int32_t type, const wchar_t* path, const GImageLoadOptions* options)
{
    GCriticalSectionLock hold(lock_);
    if (!options)
        options = defaultLoadOptions;
    int32_t decodedWidth = 0;
    int32_t decodedHeight = 0;
    const int32_t result = loadAndFit(type, path, options, *this, decodedWidth, decodedHeight);
    sourceWidth = decodedWidth;
    sourceHeight = decodedHeight;
    isDeviceTexture = 0;
    return result;
}

int32_t loadImageFile(int32_t type, const wchar_t* path, GImageBuffer& buffer, uint32_t flags)
{
    buffer.loadFlags = flags;
    const int32_t decoded = decodeImageFile(type, path, buffer, 0);
    if (decoded < 0)
        return decoded;
    const int32_t fitted = fitWithFlags(buffer, flags);
    return fitted < 0 ? fitted : decoded;
}

int32_t applyLoadOptions(const GImageLoadOptions& options, uint32_t flags, bool useAlternative, GImageBuffer& buffer)
{
    const uint8_t powerOfTwo = useAlternative ? options.powerOfTwoAlt : options.powerOfTwo;
    const int32_t scaled =
        scaleToConstraints(buffer, options.minWidth, options.minHeight, options.maxWidth, options.maxHeight,
                           powerOfTwo != 0, options.square != 0, options.filter != 0, options.roundUpBelow);
    if (scaled < 0)
        return scaled;
    const bool palette = buffer.format == kPixelPalette8 && !(flags & kLoadKeepPalette);
    const bool grey = buffer.format == kPixelGray && !(flags & kLoadKeepGrey);
    if (!palette && !grey)
        return scaled;
    return buffer.hasColorKey && (flags & kLoadKeepAlpha) ? buffer.convertToRgba() : buffer.convertToRgb();
}
