#include "media/image/GPngWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "media/image/CDX9ImageReader.h"
#include "media/image/GFileCloser.h"
#include "media/image/GImageBuffer.h"
#include "platform/win32/CodePage.h"

namespace {

// One pixel of a format as red, green, blue and alpha; false for formats it does not read.
bool readRgba(int32_t format, const uint8_t* in, uint8_t* out)
{
    switch (format) {
    case kPixelGray:
    case kPixelL8:
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
        return true;
    case kPixelGrayAlpha:
    case kPixelA8L8:
        out[0] = out[1] = out[2] = in[0];
        out[3] = in[1];
        return true;
    case kPixelRGB:
    case kPixelRGBX:
        std::memcpy(out, in, 3);
        out[3] = 255;
        return true;
    case kPixelRGBA:
        std::memcpy(out, in, 4);
        return true;
    case kPixelBGR:
    case kPixelBGRX:
    case kPixelR8G8B8:
    case kPixelX8R8G8B8:
    case kPixelBGRA:
    case kPixelA8R8G8B8:
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = format == kPixelBGRA || format == kPixelA8R8G8B8 ? in[3] : 255;
        return true;
    default:
        return false;
    }
}

void discardWarning(png_structp, png_const_charp) {}

void failWrite(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// Rows top first, 4 bytes a pixel.
int32_t writeRows(std::vector<uint8_t>& out, int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &failWrite, &discardWarning);
    if (png == nullptr)
        return -2;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba.data()) + size_t(y) * size_t(width) * 4;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -5;
    }
    png_set_write_fn(png, &out, &appendBytes, &flushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

int32_t encodePng(const GImageBuffer& image, std::vector<uint8_t>& out)
{
    out.clear();
    if (image.pixels == nullptr || image.width < 1 || image.height < 1 || image.bytesPerPixel < 1 ||
        image.pitch < image.width * image.bytesPerPixel)
        return -10;
    std::vector<uint8_t> rgba(size_t(image.width) * size_t(image.height) * 4);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = image.pixels + size_t(image.height - 1 - y) * size_t(image.pitch);
        uint8_t* row = rgba.data() + size_t(y) * size_t(image.width) * 4;
        for (int32_t x = 0; x < image.width; ++x)
            if (!readRgba(image.format, in + size_t(x) * size_t(image.bytesPerPixel), row + size_t(x) * 4))
                return -8;
    }
    const int32_t written = writeRows(out, image.width, image.height, rgba);
    if (written < 0)
        out.clear();
    return written;
}

int32_t writePngFile(const wchar_t* path, const GImageBuffer& image)
{
    std::vector<uint8_t> bytes;
    if (const int32_t encoded = encodePng(image, bytes); encoded < 0)
        return encoded;
    const std::string name = stdWideToUtf8(path);
    const std::unique_ptr<std::FILE, GFileCloser> file(std::fopen(name.c_str(), "wb"));
    if (file == nullptr)
        return -6;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
        std::remove(name.c_str());
        return -6;
    }
    return 0;
}

int32_t saveSurfaceScaled(const GImageBuffer& source, int32_t writerType, const wchar_t* path, GImageBuffer& scaled,
                          int32_t width, int32_t height)
{
    if (writerType != kImageWriterPng)
        return -8;
    if (source.pixels == nullptr || source.bytesPerPixel < 1 || source.width < 1 || source.height < 1)
        return -10;
    const GThumbnailGeometry geometry = thumbnailGeometry(source.width, source.height, width, height);
    const int32_t cropWidth = geometry.right - geometry.left;
    const int32_t cropHeight = geometry.bottom - geometry.top;
    if (geometry.width < 1 || geometry.height < 1 || cropWidth < 1 || cropHeight < 1 || geometry.left < 0 ||
        geometry.top < 0 || geometry.right > source.width || geometry.bottom > source.height)
        return -10;
    // The source rectangle, counted from the top, copied out of the bottom-first rows.
    GImageBuffer crop;
    if (crop.allocate(source.format, cropWidth, cropHeight, false) < 0)
        return -2;
    const size_t rowBytes = size_t(cropWidth) * size_t(source.bytesPerPixel);
    for (int32_t row = 0; row < cropHeight; ++row) {
        const int32_t sourceRow = source.height - geometry.bottom + row;
        std::memcpy(crop.pixels + size_t(row) * size_t(crop.pitch),
                    source.pixels + size_t(sourceRow) * size_t(source.pitch) +
                        size_t(geometry.left) * size_t(source.bytesPerPixel),
                    rowBytes);
    }
    scaled.freeAll();
    if (scaled.allocate(source.format, geometry.width, geometry.height, false) < 0)
        return -2;
    if (const int32_t result = crop.scaleFiltered(scaled); result < 0)
        return result;
    return writePngFile(path, scaled);
}
