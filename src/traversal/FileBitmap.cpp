#include "traversal/FileBitmap.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

void put16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    put16(at, value);
    put16(at + 2, value >> 16);
}

HRESULT errnoResult(int error)
{
    return error == 0 ? E_FAIL : HRESULT((uint32_t(error) & 0xFFFFu) | 0x80070000u);
}

}  // namespace

HRESULT FileBitmap::describe(int32_t width, int32_t height)
{
    const int64_t row = int64_t(width) * 4;
    const int64_t bytes = row * int64_t(height);
    if (width <= 0 || height <= 0 || width > 0x7FFFFFF || bytes + kHeaderBytes > int64_t(UINT32_MAX))
        return E_INVALIDARG;
    rowLength = int32_t(row);
    bytesPerPixel = 4;
    pixelOffset = kHeaderBytes;
    put16(fileHeader, 0x4D42);
    put32(fileHeader + 2, uint32_t(kHeaderBytes + bytes));
    put32(fileHeader + 6, 0);
    put32(fileHeader + 10, kHeaderBytes);
    info = BITMAPINFOHEADER{};
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    info.biSizeImage = uint32_t(bytes);
    return S_OK;
}

HRESULT FileBitmap::create(const wchar_t* name, int32_t width, int32_t height)
{
    close();
    const HRESULT described = describe(width, height);
    if (described != S_OK)
        return described;
    if (!name)
        return E_INVALIDARG;
    const std::string path = stringToUtf8(name);
    if (!file_.createWrite(path, false))
        return errnoResult(file_.error());
    if (path.find(".jpg.bmp") != std::string::npos)
        removePath(path);
    uint8_t headers[kHeaderBytes];
    std::memcpy(headers, fileHeader, sizeof fileHeader);
    std::memcpy(headers + sizeof fileHeader, &info, sizeof info);
    if (file_.write(headers, sizeof headers) != sizeof headers) {
        const HRESULT result = errnoResult(file_.error());
        close();
        return result;
    }
    return S_OK;
}

HRESULT FileBitmap::writeTile(int32_t x, int32_t y, const uint8_t* source, int32_t width, int32_t rows)
{
    if (!file_.isOpen() || !source || x < 0 || y < 0 || width <= 0 || rows <= 0 || x + width > info.biWidth
        || y + rows > info.biHeight)
        return E_INVALIDARG;
    if (file_.seek(pixelOffset + int64_t(y) * rowLength + int64_t(x) * 4, PosixFile::Begin) < 0)
        return errnoResult(file_.error());
    return writeRows(source, width * 4, width * 4, rows, int64_t(rowLength) - int64_t(width) * 4);
}

HRESULT FileBitmap::writeRows(const uint8_t* source, int32_t rowBytes, int32_t sourceStride, int32_t rows,
                              int64_t skip)
{
    if (!file_.isOpen())
        return E_INVALIDARG;
    for (int32_t row = 0; row < rows; ++row) {
        if (row > 0 && skip != 0 && file_.seek(skip, PosixFile::Current) < 0)
            return errnoResult(file_.error());
        if (file_.write(source + int64_t(row) * sourceStride, size_t(rowBytes)) != size_t(rowBytes))
            return errnoResult(file_.error());
    }
    return S_OK;
}

void FileBitmap::close()
{
    if (file_.isOpen())
        file_.close();
}

void FileBitmap::copyDescription(const FileBitmap& other)
{
    std::memcpy(fileHeader, other.fileHeader, sizeof fileHeader);
    info = other.info;
    bytesPerPixel = other.bytesPerPixel;
    rowLength = other.rowLength;
    pixelOffset = other.pixelOffset;
}
