// A DDS texture file: the header and the walk over faces, mip levels and volume slices stay inside the
// bytes given, flipped or not.
#include "FuzzSupport.h"

#include "media/image/GImageBuffer.h"
#include "platform/dds/DdsImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int32_t classify(const dds::PixelFormatRecord& record)
{
    const GDdsPixelFormat pixelFormat{record.size,    record.flags,      record.fourCC,    record.rgbBitCount,
                                      record.redMask, record.greenMask, record.blueMask, record.alphaMask};
    std::string name;
    return pixelFormatFromDds(pixelFormat, name);
}

}  // namespace

int fuzzDdsSurfaces(const uint8_t* data, size_t size)
{
    // The last byte chooses the flip, as the texture options do.
    const bool flip = size > 0 && (data[size - 1] & 1) != 0;
    dds::DdsImage image;
    image.loadMemory(data, size, &classify, flip);
    return 0;
}
