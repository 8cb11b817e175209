#pragma once
// What the image reader targets share: the bytes as a file through the dispatcher and the fitting the
// texture code asks for, then (for the readers that have one) as a stream through the stream form.

#include "FuzzSupport.h"

#include "base/GString.h"
#include "io/GMemoryStreams.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzzsupport {

// Far above the seeds yet low enough that a lying header costs a refusal, not a gigabyte per run.
constexpr uint64_t kImageAllocationCap = uint64_t{1} << 26;

using ImageStreamReader = int32_t (*)(IStream* stream, GImageBuffer& buffer);

// Every pixel byte the buffer claims is read, so a buffer shorter than its description shows.
inline void touchPixels(const GImageBuffer& buffer)
{
    if (buffer.pixels == nullptr || buffer.byteSize <= 0)
        return;
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < buffer.byteSize; ++i)
        sum = static_cast<uint8_t>(sum + buffer.pixels[i]);
    (void)sum;
}

inline int fuzzImageReader(const uint8_t* data, size_t size, int32_t type, const char* fileName,
                           ImageStreamReader streamReader)
{
    const std::string path = scratchFolder() + "/" + fileName;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        check(static_cast<bool>(out), "scratch file not written", path);
    }
    // The input's length picks the device layout and the formats kept, so every seed meets several.
    static constexpr uint32_t kFlagSets[] = {0, kLoadKeepPalette, kLoadKeepAlpha, kLoadKeepGrey | kLoadKeepRgb,
                                             kLoadKeepGreyAlpha | kLoadKeepAlpha | kLoadKeepPalette};
    GImageLoadOptions options;
    options.toDeviceFormat = static_cast<uint8_t>(size & 1);
    options.flags = kFlagSets[(size >> 1) % std::size(kFlagSets)];
    options.maxWidth = 64;
    options.maxHeight = 64;
    options.square = static_cast<uint8_t>((size >> 2) & 1);
    {
        GImageBuffer buffer;
        buffer.allocationCap = kImageAllocationCap;
        int32_t width = 0;
        int32_t height = 0;
        if (loadAndFit(type, stringFromUtf8(path).text(), &options, buffer, width, height) >= 0)
            touchPixels(buffer);
    }
    if (streamReader != nullptr) {
        GStreamOnByteArray stream(data, static_cast<uint32_t>(size));
        GImageBuffer buffer;
        buffer.allocationCap = kImageAllocationCap;
        if (streamReader(&stream, buffer) >= 0)
            touchPixels(buffer);
    }
    return 0;
}

}  // namespace fuzzsupport
