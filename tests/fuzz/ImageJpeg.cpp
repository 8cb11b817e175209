// JPEG bytes as a file (with the fitting) and as a stream.
#include "ImageReaderFuzz.h"

int fuzzImageJpeg(const uint8_t* data, size_t size)
{
    return fuzzsupport::fuzzImageReader(data, size, kImageTypeJpeg, "image.jpg", &readJpegStream);
}
