#pragma once
// A memory device context with a 32-bit DIB section selected into it (rows bottom-up, bit-field masks
// 0x00FF0000, 0x0000FF00, 0x000000FF): the GDI drawing surface behind a device-context texture.

#include <cstdint>

#include "platform/win32/DibSection.h"

class GMemoryDC {
public:
    GMemoryDC() = default;
    ~GMemoryDC() { release(); }
    GMemoryDC(const GMemoryDC&) = delete;
    GMemoryDC& operator=(const GMemoryDC&) = delete;

    // The context, its dots per inch and the section of width x height; false when the context or the
    // section cannot be made (a context without section then stays until release).
    bool create(int32_t width, int32_t height);
    // Deletes the context and the section selected into it; harmless when there is none.
    void release();

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t reserved = 0;
    void* bits = nullptr;
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    int32_t width = 0;
    int32_t height = 0;
};
