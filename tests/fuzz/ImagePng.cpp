// PNG bytes as a file (with the fitting) and as a stream.
#include "ImageReaderFuzz.h"

int fuzzImagePng(const uint8_t* data, size_t size)
{
    return fuzzsupport::fuzzImageReader(data, size, kImageTypePng, "image.png", &readPngStream);
}
