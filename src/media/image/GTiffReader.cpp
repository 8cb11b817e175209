#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <tiffio.h>

#include "base/GString.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/posix/LibrarySymbol.h"
#include "platform/posix/PosixFile.h"

#include <dlfcn.h>

namespace {

// libtiff's entry points, bound when a TIFF image is first read: the programs do not link it, so a process
// that reads none maps none of it (with its codecs' libraries).
struct TiffApi {
    decltype(&::TIFFOpenOptionsAlloc) TIFFOpenOptionsAlloc = nullptr;
    decltype(&::TIFFOpenOptionsFree) TIFFOpenOptionsFree = nullptr;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) TIFFOpenOptionsSetMaxSingleMemAlloc = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) TIFFOpenOptionsSetErrorHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) TIFFOpenOptionsSetWarningHandlerExtR = nullptr;
    decltype(&::TIFFFdOpenExt) TIFFFdOpenExt = nullptr;
    decltype(&::TIFFClose) TIFFClose = nullptr;
    decltype(&::TIFFGetField) TIFFGetField = nullptr;
    decltype(&::TIFFGetFieldDefaulted) TIFFGetFieldDefaulted = nullptr;
    decltype(&::TIFFIsTiled) TIFFIsTiled = nullptr;
    decltype(&::TIFFNumberOfStrips) TIFFNumberOfStrips = nullptr;
    decltype(&::TIFFReadEncodedStrip) TIFFReadEncodedStrip = nullptr;
    decltype(&::TIFFReadRGBAImageOriented) TIFFReadRGBAImageOriented = nullptr;
};

// Opened on the first call and never closed; null when the library or an entry point is missing.
const TiffApi* tiffApi()
{
    static const TiffApi* const kApi = []() -> const TiffApi* {
        void* library = dlopen(TELVORA_TIFF_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (library == nullptr)
            return nullptr;
        static TiffApi api;
#define TELVORA_BIND(name) bindLibrarySymbol(library, #name, api.name)
        const bool bound = TELVORA_BIND(TIFFOpenOptionsAlloc) && TELVORA_BIND(TIFFOpenOptionsFree) &&
                           TELVORA_BIND(TIFFOpenOptionsSetMaxSingleMemAlloc) &&
                           TELVORA_BIND(TIFFOpenOptionsSetErrorHandlerExtR) &&
                           TELVORA_BIND(TIFFOpenOptionsSetWarningHandlerExtR) && TELVORA_BIND(TIFFFdOpenExt) &&
                           TELVORA_BIND(TIFFClose) && TELVORA_BIND(TIFFGetField) &&
                           TELVORA_BIND(TIFFGetFieldDefaulted) && TELVORA_BIND(TIFFIsTiled) &&
                           TELVORA_BIND(TIFFNumberOfStrips) && TELVORA_BIND(TIFFReadEncodedStrip) &&
                           TELVORA_BIND(TIFFReadRGBAImageOriented);
#undef TELVORA_BIND
        return bound ? &api : nullptr;
    }();
    return kApi;
}

// Matches the buffer's own cap: a lying header must not make the library allocate gigabytes.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{1} << 30;

// Formats the library's message as the reader's handlers do, then drops it: readers never print.
int discardMessage(const char* kind, const char* module, const char* format, va_list arguments)
{
    char text[512];
    const int prefix = std::snprintf(text, sizeof text, "%s %s: ", module ? module : "LIBTIFF", kind);
    if (prefix > 0 && static_cast<size_t>(prefix) < sizeof text)
        std::vsnprintf(text + prefix, sizeof text - static_cast<size_t>(prefix), format, arguments);
    return 1;
}

int tiffWarning(TIFF*, void*, const char* module, const char* format, va_list arguments)
{
    return discardMessage("Warning", module, format, arguments);
}

int tiffError(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    *static_cast<bool*>(user) = true;
    return discardMessage("Error", module, format, arguments);
}

struct TiffCloser {
    const TiffApi* api;
    void operator()(TIFF* tiff) const { api->TIFFClose(tiff); }
};

struct OptionsFree {
    const TiffApi* api;
    void operator()(TIFFOpenOptions* options) const { api->TIFFOpenOptionsFree(options); }
};

int32_t stripFormat(uint16_t samples, uint16_t bits)
{
    if (samples == 1)
        return bits == 8 ? kPixelL8 : bits == 16 ? kPixelL16 : bits == 32 ? 114 : 0;
    if (samples == 2)
        return bits == 8 ? kPixelA8L8 : bits == 16 ? 34 : bits == 32 ? 115 : 0;
    return 0;
}

// Grey strips straight into the buffer; a strip that fails to decode ends the reading without an error.
void readStrips(const TiffApi& api, TIFF* tiff, GImageBuffer& buffer, uint32_t rowsPerStrip, bool topFirst,
                bool& flipNeeded)
{
    const auto height = static_cast<uint32_t>(buffer.height);
    const auto pitch = static_cast<size_t>(buffer.pitch);
    const bool rowByRow = topFirst && rowsPerStrip == 1;
    flipNeeded = topFirst && !rowByRow;
    const uint32_t strips = api.TIFFNumberOfStrips(tiff);
    for (uint32_t strip = 0; strip < strips; ++strip) {
        const uint64_t first = uint64_t{strip} * rowsPerStrip;
        if (first >= height)
            break;
        // Only the rows that remain in the buffer: a last strip may claim more.
        const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - first);
        const size_t targetRow = rowByRow ? height - 1 - static_cast<size_t>(first) : static_cast<size_t>(first);
        if (api.TIFFReadEncodedStrip(tiff, strip, buffer.pixels + targetRow * pitch,
                                 static_cast<tmsize_t>(rows * pitch)) < 0)
            break;
    }
}

}  // namespace

int32_t readTiffFile(const wchar_t* path, GImageBuffer& buffer, bool& flipNeeded)
{
    flipNeeded = false;
    if (!path)
        return -5;
    const TiffApi* const api = tiffApi();
    if (api == nullptr)
        return -5;
    bool failed = false;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(api->TIFFOpenOptionsAlloc(), OptionsFree{api});
    if (!options)
        return -2;
    api->TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAllocation);
    api->TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffError, &failed);
    api->TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffWarning, nullptr);
    // Opened here, so that only a regular file is read and a FIFO never waited on.
    const std::string name = stringToUtf8(path);
    PosixFile file;
    if (!file.openRead(name))
        return -5;
    std::unique_ptr<TIFF, TiffCloser> tiff(api->TIFFFdOpenExt(file.descriptor(), name.c_str(), "r", options.get()),
                                           TiffCloser{api});
    if (!tiff)
        return -5;
    // The library closes the descriptor with its handle.
    file.release();
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t photometric = 0;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    api->TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    api->TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    api->TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    uint32_t rowsPerStrip = height;
    api->TIFFGetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    api->TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    const bool hasPhotometric = api->TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    api->TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    api->TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    api->TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return -5;
    // Compression gives a bounded number of samples a byte: a generous bound for LZW and deflate, and one
    // row a bit for two-level fax codes.
    const int64_t sampleBits = std::max(int64_t{bits}, int64_t{1}) * std::max(int64_t{samples}, int64_t{1});
    const double pixelsPerByte = sampleBits == 1 ? 8.0 * width : 32768.0 * 8.0 / sampleBits;
    if (!buffer.claimFits(static_cast<int32_t>(width), static_cast<int32_t>(height),
                          imageFileBytes(stringToUtf8(path).c_str()), pixelsPerByte))
        return GImageBuffer::kClaimRefused;
    const int32_t format = stripFormat(samples, bits);
    if (!api->TIFFIsTiled(tiff.get()) && hasPhotometric && photometric <= PHOTOMETRIC_MINISBLACK && format != 0 &&
        planar == PLANARCONFIG_CONTIG) {
        const int32_t allocated = buffer.allocate(format, static_cast<int32_t>(width), static_cast<int32_t>(height));
        if (allocated < 0)
            return allocated;
        buffer.greyFlag = true;
        const bool topFirst = orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_TOPRIGHT ||
                              orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTTOP;
        readStrips(*api, tiff.get(), buffer, std::clamp<uint32_t>(rowsPerStrip, 1, height), topFirst, flipNeeded);
        return 0;
    }
    const bool alpha = extraCount > 0 || samples == 4;
    const int32_t allocated = buffer.allocate(alpha ? kPixelA8B8G8R8 : 33, static_cast<int32_t>(width),
                                              static_cast<int32_t>(height));
    if (allocated < 0)
        return allocated;
    failed = false;
    // Bytes red, green, blue, alpha from the bottom row up: the buffer's own layout.
    if (!api->TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<uint32_t*>(buffer.pixels),
                                   ORIENTATION_BOTLEFT, 0) &&
        failed) {
        buffer.freePixels();
        return -4;
    }
    return 0;
}
