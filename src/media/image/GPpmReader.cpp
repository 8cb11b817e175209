#include <cstdio>

#include <cstring>
#include <memory>

#include "base/GString.h"
#include "media/image/GFileCloser.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/posix/PosixFile.h"

int32_t readPpmFile(GImageBuffer& buffer, const wchar_t* path)
{
    std::unique_ptr<std::FILE, GFileCloser> file(path ? openRegularFileForReading(stringToUtf8(path).c_str()) : nullptr);
    if (!file)
        return -6;
    char line[257];
    if (!std::fgets(line, sizeof line, file.get()) || std::strcmp(line, "P6\n") != 0)
        return -5;
    do {
        if (!std::fgets(line, sizeof line, file.get()))
            return -5;
    } while (line[0] == '#');
    int width = 0;
    int height = 0;
    if (std::sscanf(line, "%d %d\n", &width, &height) != 2 || width < 1 || height < 1)
        return -5;
    // The maximum value is read and ignored.
    if (!std::fgets(line, sizeof line, file.get()))
        return -7;
    if (!buffer.claimFits(width, height, imageBytesLeft(file.get()), 1.0 / 3.0))
        return GImageBuffer::kClaimRefused;
    const int32_t allocated = buffer.allocate(kPixelRGB, width, height, false);
    if (allocated < 0)
        return allocated;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    if (std::fread(buffer.pixels, 1, bytes, file.get()) != bytes) {
        buffer.freePixels();
        return -7;
    }
    return 1;
}
