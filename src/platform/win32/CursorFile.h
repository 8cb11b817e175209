#pragma once
// Icon and cursor files (ICO, CUR and the first frame of an ANI) read the way the system's cursor loader
// would pick them, handed out as the mask and colour bitmaps of the chosen entry. Reads only inside the file.

#include <cstdint>
#include <string>
#include <vector>

// 32-bit rows (blue, green, red, alpha), bottom row first, no padding.
struct CursorBitmaps {
    int32_t width = 0;
    // Height of the mask bitmap: twice the picture's for a monochrome entry (AND over XOR).
    int32_t maskHeight = 0;
    // AND mask pixels are all ones (transparent) or all zeros; for a monochrome entry the XOR image
    // follows below the AND mask (rows 0 .. maskHeight / 2 - 1).
    std::vector<uint8_t> mask;
    // Empty for a monochrome entry.
    std::vector<uint8_t> color;
};

// 0, or -6 when the file cannot be read or holds no usable entry.
int32_t loadCursorFile(const std::string& utf8Path, CursorBitmaps& bitmaps);
// The same over the bytes of a file.
int32_t parseCursorBytes(const uint8_t* data, size_t size, CursorBitmaps& bitmaps);
