// JPEG 2000 bytes (JP2 files and bare code streams) as a file (with the fitting) and as a stream.
#include "ImageReaderFuzz.h"

int fuzzImageJpeg2000(const uint8_t* data, size_t size)
{
    return fuzzsupport::fuzzImageReader(data, size, kImageTypeJp2, "image.jp2",
                                        [](IStream* stream, GImageBuffer& buffer) {
                                            return readJpeg2000Stream(stream, buffer);
                                        });
}
