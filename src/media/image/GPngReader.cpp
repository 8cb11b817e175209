#include <algorithm>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <png.h>

#include "base/GString.h"
#include "media/image/GFileCloser.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/com/IStream.h"
#include "platform/posix/PosixFile.h"

namespace {

// Ancillary chunks of a hostile file must not make a session allocate much.
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;

[[noreturn]] void pngErrorJump(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngIgnoreWarning(png_structp, png_const_charp) {}

void pngStreamRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* stream = static_cast<IStream*>(png_get_io_ptr(png));
    uint32_t got = 0;
    if (!stream || length > UINT32_MAX || FAILED(stream->Read(data, static_cast<uint32_t>(length), &got)) ||
        got < length)
        png_error(png, "Read Error!");
}

// The own formats (the stream form) or the file form with its deviceLayout choices.
enum class PngForm { File, FileDevice, Stream };

void copyPalette(png_structp png, png_infop info, GImageBuffer& buffer)
{
    png_colorp entries = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &entries, &count) || count <= 0 || buffer.allocPalette(count) < 0)
        return;
    bool grey = true;
    for (int i = 0; i < count; ++i) {
        buffer.setPaletteEntry(i, entries[i].red, entries[i].green, entries[i].blue);
        grey = grey && entries[i].red == entries[i].green && entries[i].green == entries[i].blue;
    }
    if (grey)
        buffer.greyFlag = true;
}

int32_t formatAfterTransforms(int colorType, int channels, PngForm form)
{
    const bool device = form == PngForm::FileDevice;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return device ? kPixelL8 : kPixelGray;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return device ? kPixelA8L8 : kPixelGrayAlpha;
    case PNG_COLOR_TYPE_PALETTE: return form == PngForm::Stream ? kPixelPalette8 : -5;
    case PNG_COLOR_TYPE_RGB: return channels == 4 ? (device ? kPixelX8R8G8B8 : -5) : (device ? -5 : kPixelRGB);
    case PNG_COLOR_TYPE_RGB_ALPHA: return device ? kPixelA8R8G8B8 : kPixelRGBA;
    default: return -5;
    }
}

// Everything between the recovery point and the end; holds no object that a library error would skip.
int32_t decodePng(png_structp png, png_infop info, GImageBuffer& buffer, PngForm form, std::vector<png_bytep>& rows,
                  int64_t inputBytes)
{
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // Deflate gives at most 1032 bytes a byte; a pixel takes at least bitDepth bits a channel.
    const double pixelsPerByte = 1032.0 * 8.0 / (std::max(bitDepth, 1) * std::max<int>(png_get_channels(png, info), 1));
    const auto side = [](png_uint_32 value) { return static_cast<int32_t>(std::min<png_uint_32>(value, INT32_MAX)); };
    const int32_t width = side(png_get_image_width(png, info));
    const int32_t height = side(png_get_image_height(png, info));
    if (inputBytes >= 0 && !buffer.claimFits(width, height, inputBytes, pixelsPerByte))
        return GImageBuffer::kClaimRefused;
    const bool device = form == PngForm::FileDevice;
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        buffer.greyFlag = true;
    if (bitDepth == 16)
        png_set_strip_16(png);
    // Grey below 8 bits becomes 0..255, not the raw sample values.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (form != PngForm::Stream) {
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        const bool colour = colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
                            colorType == PNG_COLOR_TYPE_PALETTE;
        if (device && colour)
            png_set_bgr(png);
        if (device && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_PALETTE) && !hasTransparency)
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE || png_get_valid(png, info, PNG_INFO_PLTE))
        copyPalette(png, info, buffer);
    if (hasTransparency) {
        png_bytep alphas = nullptr;
        int count = 0;
        png_color_16p colour = nullptr;
        png_get_tRNS(png, info, &alphas, &count, &colour);
        if (count > 1 || colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY)
            png_set_tRNS_to_alpha(png);
        if (count == 1 && colorType == PNG_COLOR_TYPE_PALETTE) {
            // A palette's transparency chunk lists entries from index 0, so its one entry is index 0.
            buffer.colorKeyIndex = 0;
            if (buffer.palette && buffer.paletteCount > 0) {
                buffer.colorKey[0] = buffer.palette[0];
                buffer.colorKey[1] = buffer.palette[1];
                buffer.colorKey[2] = buffer.palette[2];
            } else if (colour) {
                buffer.colorKey[0] = static_cast<uint8_t>(colour->red);
                buffer.colorKey[1] = static_cast<uint8_t>(colour->green);
                buffer.colorKey[2] = static_cast<uint8_t>(colour->blue);
            }
            buffer.hasColorKey = true;
        }
    }
    if (bitDepth < 8)
        png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8)
        return -5;
    const int32_t format = formatAfterTransforms(png_get_color_type(png, info), png_get_channels(png, info), form);
    if (format < 0)
        return format;
    const int32_t allocated = buffer.allocate(format, static_cast<int32_t>(png_get_image_width(png, info)),
                                              static_cast<int32_t>(png_get_image_height(png, info)));
    if (allocated < 0)
        return allocated;
    if (png_get_rowbytes(png, info) != static_cast<size_t>(buffer.pitch))
        return -5;
    rows.resize(static_cast<size_t>(buffer.height));
    for (int32_t i = 0; i < buffer.height; ++i)
        rows[static_cast<size_t>(i)] = buffer.pixels + static_cast<size_t>(buffer.height - 1 - i) * buffer.pitch;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return 0;
}

int32_t readPng(std::FILE* file, IStream* stream, GImageBuffer& buffer, PngForm form)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorJump, pngIgnoreWarning);
    if (!png)
        return -5;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return -5;
    }
    std::vector<png_bytep> rows;
    const int64_t inputBytes = file ? imageBytesLeft(file) : -1;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -5;
    }
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Text, profiles and palettes of suggestions are never used: skipped unread, so that a length a chunk
    // claims is never allocated.
    static constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, 6);
    if (file)
        png_init_io(png, file);
    else
        png_set_read_fn(png, stream, pngStreamRead);
    const int32_t result = decodePng(png, info, buffer, form, rows, inputBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

}  // namespace

int32_t readPngFile(const char* path, GImageBuffer& buffer, bool deviceLayout)
{
    std::unique_ptr<std::FILE, GFileCloser> file(openRegularFileForReading(path));
    if (!file)
        return -6;
    return readPng(file.get(), nullptr, buffer, deviceLayout ? PngForm::FileDevice : PngForm::File);
}

int32_t readPngStream(IStream* stream, GImageBuffer& buffer)
{
    if (!stream)
        return -5;
    return readPng(nullptr, stream, buffer, PngForm::Stream);
}
