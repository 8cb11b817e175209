#include <algorithm>
#include <cstring>

#include <jerror.h>

#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "media/image/GJpegError.h"
#include "media/image/GJpegStream.h"
#include "platform/com/IStream.h"

namespace {

constexpr size_t kStreamPiece = 4096;
// Progressive files keep whole coefficient arrays; a lying header must not make a session allocate gigabytes.
constexpr long kMaxLibraryMemory = 512L * 1024 * 1024;
// Huffman scans code each 8x8 block of a component in at least one bit; arithmetic coding may take less.
constexpr double kHuffmanPixelsPerByte = 512.0;
constexpr double kArithmeticPixelsPerByte = 32768.0;

// The library's source fields first, as the library reads them, then the stream state.
struct StreamSource {
    jpeg_source_mgr manager;
    IStream* stream;
    JOCTET* buffer;
    boolean startOfFile;
};

void jpegStreamInit(j_decompress_ptr library)
{
    reinterpret_cast<StreamSource*>(library->src)->startOfFile = TRUE;
}

boolean jpegStreamFill(j_decompress_ptr library)
{
    auto* source = reinterpret_cast<StreamSource*>(library->src);
    uint32_t got = 0;
    const HRESULT hr =
        source->stream ? source->stream->Read(source->buffer, kStreamPiece, &got) : E_FAIL;
    if (FAILED(hr) || got == 0) {
        if (source->startOfFile)
            ERREXIT(library, JERR_INPUT_EMPTY);
        WARNMS(library, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = std::min<size_t>(got, kStreamPiece);
    source->startOfFile = FALSE;
    return TRUE;
}

void jpegStreamSkip(j_decompress_ptr library, long count)
{
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<StreamSource*>(library->src);
    while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
        count -= static_cast<long>(source->manager.bytes_in_buffer);
        jpegStreamFill(library);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= static_cast<size_t>(count);
}

void jpegStreamTerm(j_decompress_ptr library)
{
    auto* source = reinterpret_cast<StreamSource*>(library->src);
    if (source->stream) {
        source->stream->Release();
        source->stream = nullptr;
    }
}

// Reads the rows bottom-up into an allocated buffer: scanline s into row height - 1 - s.
void readRows(jpeg_decompress_struct& decompressor, GImageBuffer& buffer)
{
    while (decompressor.output_scanline < decompressor.output_height) {
        JSAMPROW row = buffer.pixels +
                       static_cast<size_t>(buffer.height - 1 - static_cast<int32_t>(decompressor.output_scanline)) *
                           static_cast<size_t>(buffer.pitch);
        if (jpeg_read_scanlines(&decompressor, &row, 1) != 1)
            break;
    }
}

bool outputFits(const jpeg_decompress_struct& decompressor, const GImageBuffer& buffer)
{
    return buffer.pixels && static_cast<int64_t>(decompressor.output_width) * decompressor.output_components ==
                                int64_t{buffer.width} * buffer.bytesPerPixel;
}

}  // namespace

void jpegStreamSource(j_decompress_ptr library, IStream* stream)
{
    if (!library->src) {
        auto* source = static_cast<StreamSource*>(
            library->mem->alloc_small(reinterpret_cast<j_common_ptr>(library), JPOOL_PERMANENT, sizeof(StreamSource)));
        source->buffer = static_cast<JOCTET*>(
            library->mem->alloc_small(reinterpret_cast<j_common_ptr>(library), JPOOL_PERMANENT, kStreamPiece));
        library->src = &source->manager;
    }
    auto* source = reinterpret_cast<StreamSource*>(library->src);
    source->manager.init_source = jpegStreamInit;
    source->manager.fill_input_buffer = jpegStreamFill;
    source->manager.skip_input_data = jpegStreamSkip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = jpegStreamTerm;
    source->stream = stream;
    if (stream)
        stream->AddRef();
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
}

int32_t readJpegFile(GImageBuffer& buffer, std::FILE* file, bool deviceLayout)
{
    if (!file)
        return -6;
    jpeg_decompress_struct decompressor{};
    GJpegErrorManager error{};
    decompressor.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    if (setjmp(error.recovery)) {
        jpeg_destroy_decompress(&decompressor);
        return -5;
    }
    const int64_t inputBytes = imageBytesLeft(file);
    jpeg_create_decompress(&decompressor);
    decompressor.mem->max_memory_to_use = kMaxLibraryMemory;
    jpeg_stdio_src(&decompressor, file);
    jpeg_read_header(&decompressor, TRUE);
    if (!buffer.claimFits(static_cast<int32_t>(decompressor.image_width), static_cast<int32_t>(decompressor.image_height),
                          inputBytes, decompressor.arith_code ? kArithmeticPixelsPerByte : kHuffmanPixelsPerByte)) {
        jpeg_destroy_decompress(&decompressor);
        return GImageBuffer::kClaimRefused;
    }
    int32_t format = kPixelRGB;
    if (decompressor.jpeg_color_space == JCS_GRAYSCALE) {
        decompressor.out_color_space = JCS_GRAYSCALE;
        format = kPixelGray;
    } else if (deviceLayout && decompressor.jpeg_color_space != JCS_RGB) {
        decompressor.out_color_space = JCS_EXT_BGRA;
        format = kPixelBGRX;
    } else {
        decompressor.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&decompressor);
    // Rows never go into memory that failed to come.
    if (buffer.allocate(format, static_cast<int32_t>(decompressor.output_width),
                        static_cast<int32_t>(decompressor.output_height)) < 0 ||
        !outputFits(decompressor, buffer)) {
        jpeg_destroy_decompress(&decompressor);
        return -5;
    }
    readRows(decompressor, buffer);
    jpeg_finish_decompress(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    return 1;
}

int32_t readJpegStream(IStream* stream, GImageBuffer& buffer)
{
    jpeg_decompress_struct decompressor{};
    GJpegErrorManager error{};
    decompressor.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    if (setjmp(error.recovery)) {
        // The source keeps its reference when the decompression ends through an error.
        if (decompressor.src)
            jpegStreamTerm(&decompressor);
        jpeg_destroy_decompress(&decompressor);
        return -5;
    }
    jpeg_create_decompress(&decompressor);
    decompressor.mem->max_memory_to_use = kMaxLibraryMemory;
    jpegStreamSource(&decompressor, stream);
    jpeg_read_header(&decompressor, TRUE);
    decompressor.out_color_space = decompressor.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&decompressor);
    const int32_t allocated = buffer.allocate(decompressor.output_components == 1 ? kPixelGray : kPixelRGB,
                                              static_cast<int32_t>(decompressor.output_width),
                                              static_cast<int32_t>(decompressor.output_height));
    if (allocated < 0 || !outputFits(decompressor, buffer)) {
        jpegStreamTerm(&decompressor);
        jpeg_destroy_decompress(&decompressor);
        return allocated < 0 ? allocated : -5;
    }
    readRows(decompressor, buffer);
    jpeg_finish_decompress(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    return allocated;
}
