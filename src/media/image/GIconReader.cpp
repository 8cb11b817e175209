#include <cstring>

#include "base/GString.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/win32/CursorFile.h"

int32_t readIconFile(GImageBuffer& buffer, const wchar_t* path)
{
    if (!path)
        return -6;
    CursorBitmaps bitmaps;
    if (loadCursorFile(stringToUtf8(path), bitmaps) < 0)
        return -6;
    const bool monochrome = bitmaps.color.empty();
    const int32_t width = bitmaps.width;
    const int32_t height = monochrome ? bitmaps.maskHeight / 2 : bitmaps.maskHeight;
    const int32_t allocated = buffer.allocate(kPixelBGRA, width, height);
    if (allocated < 0)
        return allocated;
    const size_t w = static_cast<size_t>(width);
    // A monochrome mask bitmap has the XOR image in its lower rows and the AND mask above it.
    const uint8_t* andRows = bitmaps.mask.data() + (monochrome ? w * static_cast<size_t>(height) * 4 : 0);
    const uint8_t* colorRows = monochrome ? bitmaps.mask.data() : bitmaps.color.data();
    for (size_t i = 0; i < w * static_cast<size_t>(height); ++i) {
        uint8_t* out = buffer.pixels + i * 4;
        if (andRows[i * 4] != 0 || andRows[i * 4 + 1] != 0 || andRows[i * 4 + 2] != 0) {
            std::memset(out, 0, 4);
        } else {
            std::memcpy(out, colorRows + i * 4, 3);
            out[3] = 255;
        }
    }
    return 0;
}
