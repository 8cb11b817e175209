#pragma once
// Decodes a JPEG stream for tests: size and RGB pixels top row first, through the library's own decoder.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegtest {

struct Image {
    bool ok = false;
    int32_t width = 0;
    int32_t height = 0;
    bool progressive = false;
    std::vector<uint8_t> rgb;

    const uint8_t* at(int32_t x, int32_t y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

struct DecodeError {
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

inline void decodeErrorExit(j_common_ptr library)
{
    std::longjmp(reinterpret_cast<DecodeError*>(library->err)->recovery, 1);
}

inline Image decode(const uint8_t* bytes, size_t size)
{
    Image image;
    jpeg_decompress_struct decoder{};
    DecodeError error{};
    decoder.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = decodeErrorExit;
    if (setjmp(error.recovery)) {
        jpeg_destroy_decompress(&decoder);
        image.ok = false;
        return image;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, const_cast<uint8_t*>(bytes), static_cast<unsigned long>(size));
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    image.width = int32_t(decoder.output_width);
    image.height = int32_t(decoder.output_height);
    image.progressive = decoder.progressive_mode != 0;
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = image.rgb.data() + size_t(decoder.output_scanline) * size_t(image.width) * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    image.ok = true;
    return image;
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Image decodeFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = readFile(path);
    return decode(bytes.data(), bytes.size());
}

}  // namespace jpegtest
