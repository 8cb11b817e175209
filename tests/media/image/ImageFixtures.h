#pragma once
// Small image files made with the libraries themselves, and a seekable memory stream, for the reader tests.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>

#include "io/GStream.h"

namespace imagetest {

using Bytes = std::vector<uint8_t>;

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A seekable stream over fixed bytes.
class MemoryStream : public GStream {
public:
    explicit MemoryStream(Bytes data) : data_(std::move(data)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return queryStreamInterface(iid, object); }
    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override
    {
        const size_t n = std::min<size_t>(count, data_.size() - position_);
        if (n > 0)
            std::memcpy(dst, data_.data() + position_, n);
        position_ += n;
        if (read)
            *read = static_cast<uint32_t>(n);
        return n < count ? S_FALSE : S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override
    {
        int64_t base = origin == STREAM_SEEK_CUR ? static_cast<int64_t>(position_)
                       : origin == STREAM_SEEK_END ? static_cast<int64_t>(data_.size())
                                                   : 0;
        const int64_t target = base + move.QuadPart;
        if (target < 0)
            return E_FAIL;
        position_ = std::min<size_t>(static_cast<size_t>(target), data_.size());
        if (newPosition)
            newPosition->QuadPart = position_;
        return S_OK;
    }

private:
    ~MemoryStream() override = default;
    Bytes data_;
    size_t position_ = 0;
};

struct PngFixture {
    int width = 2;
    int height = 2;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency;
    // Top row first, packed as the library takes rows of this type and depth.
    Bytes pixels;
};

inline Bytes makePng(const PngFixture& fixture)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* target = static_cast<Bytes*>(png_get_io_ptr(p));
            target->insert(target->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(fixture.width), static_cast<png_uint_32>(fixture.height),
                 fixture.bitDepth, fixture.colorType, fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
    if (!fixture.transparency.empty())
        png_set_tRNS(png, info, fixture.transparency.data(), static_cast<int>(fixture.transparency.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = fixture.pixels.size() / static_cast<size_t>(fixture.height);
    std::vector<png_bytep> rows;
    for (int i = 0; i < fixture.height; ++i)
        rows.push_back(const_cast<png_bytep>(fixture.pixels.data()) + static_cast<size_t>(i) * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A baseline JPEG of one (grey) or three (colour) components, top row first.
inline Bytes makeJpeg(int width, int height, int components, const Bytes& pixels, bool progressive = false)
{
    jpeg_compress_struct compressor{};
    jpeg_error_mgr error{};
    compressor.err = jpeg_std_error(&error);
    jpeg_create_compress(&compressor);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &memory, &size);
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = components;
    compressor.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data()) +
                       static_cast<size_t>(compressor.next_scanline) * static_cast<size_t>(width * components);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    Bytes out(memory, memory + size);
    std::free(memory);
    return out;
}

struct TiffFixture {
    uint32_t width = 2;
    uint32_t height = 2;
    uint16_t samples = 1;
    uint16_t bits = 8;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint32_t rowsPerStrip = 1;
    bool extraAlpha = false;
    // Top row first.
    Bytes pixels;
};

inline void writeTiff(const std::string& path, const TiffFixture& fixture)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, fixture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, fixture.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, fixture.samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, fixture.bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, fixture.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, fixture.rowsPerStrip);
    if (fixture.extraAlpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const size_t rowBytes = fixture.width * fixture.samples * (fixture.bits / 8u);
    for (uint32_t row = 0; row < fixture.height; ++row)
        TIFFWriteScanline(tiff, const_cast<uint8_t*>(fixture.pixels.data()) + row * rowBytes, row, 0);
    TIFFClose(tiff);
}

// A lossless JPEG 2000 image (JP2 file or J2K code stream) of 8-bit components, top row first, interleaved.
inline void writeJpeg2000(const std::string& path, int width, int height, int components, const Bytes& pixels,
                          bool jp2)
{
    std::vector<opj_image_cmptparm_t> parameters(static_cast<size_t>(components));
    for (auto& p : parameters) {
        p = {};
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(width);
        p.h = static_cast<OPJ_UINT32>(height);
        p.prec = 8;
        p.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(components), parameters.data(),
                                          components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    for (int c = 0; c < components; ++c)
        for (int i = 0; i < width * height; ++i)
            image->comps[c].data[i] = pixels[static_cast<size_t>(i * components + c)];
    opj_cparameters_t coding;
    opj_set_default_encoder_parameters(&coding);
    // Each resolution level halves the image; a side of one pixel allows only the full one.
    coding.numresolution = std::min(width, height) >= 2 ? 2 : 1;
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &coding, image);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    opj_start_compress(codec, image, stream);
    opj_encode(codec, stream);
    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
}

}  // namespace imagetest
