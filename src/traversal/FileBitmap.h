#pragma once

// A 32-bit BMP image being written tile by tile, and the image record of a rendered frame: width, height,
// row length and the pixel buffer (rows bottom-up, bytes B, G, R, A) that the JPEG encoder reads.

#include <cstdint>
#include <vector>

#include "base/GString.h"
#include "platform/com/ComTypes.h"
#include "platform/posix/PosixFile.h"
#include "platform/win32/Bitmap.h"

class FileBitmap {
public:
    static constexpr int32_t kHeaderBytes = 54;

    FileBitmap() = default;
    virtual ~FileBitmap() = default;
    FileBitmap(const FileBitmap&) = delete;
    FileBitmap& operator=(const FileBitmap&) = delete;

    // Fills the headers for width x height; E_INVALIDARG for an empty image or one whose size does not fit.
    HRESULT describe(int32_t width, int32_t height);
    // describe, then creates the file new and writes both headers. A name containing ".jpg.bmp" is a
    // temporary file, removed from its folder at once so that it goes when it is closed.
    HRESULT create(const wchar_t* name, int32_t width, int32_t height);
    // rows rows of width pixels at (x, y) of the image, y counted from the bottom row.
    HRESULT writeTile(int32_t x, int32_t y, const uint8_t* source, int32_t width, int32_t rows);
    // rows rows of rowBytes bytes, source rows sourceStride apart, file rows skip bytes apart beyond rowBytes.
    HRESULT writeRows(const uint8_t* source, int32_t rowBytes, int32_t sourceStride, int32_t rows, int64_t skip);
    void close();
    bool isOpen() const { return file_.isOpen(); }

    // The same description and no file, for a copy that owns its own pixel buffer.
    void copyDescription(const FileBitmap& other);

    int32_t width() const { return info.biWidth; }
    int32_t height() const { return info.biHeight; }

    // The 14-byte file header as written.
    uint8_t fileHeader[14] = {};
    BITMAPINFOHEADER info;
    int32_t bytesPerPixel = 4;
    int32_t rowLength = 0;
    int64_t pixelOffset = kHeaderBytes;
    std::vector<uint8_t> pixels;

private:
    PosixFile file_;
};
