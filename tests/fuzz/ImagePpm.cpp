// PPM bytes through the image dispatcher and the texture fitting.
#include "ImageReaderFuzz.h"

int fuzzImagePpm(const uint8_t* data, size_t size)
{
    return fuzzsupport::fuzzImageReader(data, size, kImageTypePpm, "image.ppm", nullptr);
}
