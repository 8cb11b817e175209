// The TGA, SGI, BMP and icon readers: the first byte chooses the reader, the rest is the file. Any bytes
// end in an answer, inside the buffer's allocation cap.
#include "FuzzSupport.h"

#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/win32/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

int fuzzRasterReaders(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string path = fuzzsupport::scratchFolder() + "/input.img";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const std::wstring wide = utf8ToStdWide(path);
    GImageBuffer image;
    switch (data[0] % 4) {
    case 0:
        readTgaFile(image, path.c_str());
        break;
    case 1:
        readSgiFile(image, wide.c_str());
        break;
    case 2:
        readDibFile(image, path.c_str());
        break;
    default:
        readIconFile(image, wide.c_str());
        break;
    }
    return 0;
}
