// TIFF bytes through the image dispatcher (strips for grey, the RGBA interface otherwise) and the fitting.
#include "ImageReaderFuzz.h"

int fuzzImageTiff(const uint8_t* data, size_t size)
{
    return fuzzsupport::fuzzImageReader(data, size, kImageTypeTiff, "image.tif", nullptr);
}
