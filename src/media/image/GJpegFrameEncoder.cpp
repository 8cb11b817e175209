#include "media/image/GJpegFrameEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <new>

#include <jerror.h>

namespace {

// The output buffer of a vector without capacity: frames of a few hundred pixels a side fit.
constexpr size_t kFirstOutputBytes = 64 * 1024;
// Rows handed to the library per call.
constexpr int32_t kRowBatch = 16;

}  // namespace

GJpegFrameEncoder::GJpegFrameEncoder()
{
    compressor_.err = jpeg_std_error(&error_.manager);
    error_.manager.error_exit = jpegErrorExit;
    error_.manager.output_message = discardMessage;
    if (setjmp(error_.recovery))
        return;
    jpeg_create_compress(&compressor_);
    created_ = true;
    destination_.manager.init_destination = initDestination;
    destination_.manager.empty_output_buffer = emptyOutputBuffer;
    destination_.manager.term_destination = termDestination;
    compressor_.dest = &destination_.manager;
}

GJpegFrameEncoder::~GJpegFrameEncoder()
{
    if (created_)
        jpeg_destroy_compress(&compressor_);
}

void GJpegFrameEncoder::discardMessage(j_common_ptr) {}

void GJpegFrameEncoder::initDestination(j_compress_ptr library)
{
    auto* destination = reinterpret_cast<VectorDestination*>(library->dest);
    std::vector<uint8_t>& out = *destination->out;
    // The capacity the caller reserved is used as it is: it grows only when the stream needs more.
    out.resize(out.capacity() > 0 ? out.capacity() : kFirstOutputBytes);
    destination->manager.next_output_byte = out.data();
    destination->manager.free_in_buffer = out.size();
}

boolean GJpegFrameEncoder::emptyOutputBuffer(j_compress_ptr library)
{
    auto* destination = reinterpret_cast<VectorDestination*>(library->dest);
    std::vector<uint8_t>& out = *destination->out;
    const size_t used = out.size();
    bool grown = true;
    try {
        out.resize(used * 2);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // Outside the handler: the library's error exit jumps back to the recovery point.
    if (!grown)
        ERREXIT1(library, JERR_OUT_OF_MEMORY, 12);
    destination->manager.next_output_byte = out.data() + used;
    destination->manager.free_in_buffer = out.size() - used;
    return TRUE;
}

void GJpegFrameEncoder::termDestination(j_compress_ptr library)
{
    auto* destination = reinterpret_cast<VectorDestination*>(library->dest);
    destination->out->resize(destination->out->size() - destination->manager.free_in_buffer);
}

bool GJpegFrameEncoder::encode(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t quality,
                               std::vector<uint8_t>& out)
{
    out.clear();
    if (!created_ || pixels == nullptr || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION || pitch < width * 4)
        return false;
    destination_.out = &out;
    if (setjmp(error_.recovery)) {
        jpeg_abort_compress(&compressor_);
        out.clear();
        return false;
    }
    compressor_.image_width = static_cast<JDIMENSION>(width);
    compressor_.image_height = static_cast<JDIMENSION>(height);
    compressor_.input_components = 4;
    compressor_.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&compressor_);
    jpeg_set_quality(&compressor_, std::clamp(quality, 0, 100), TRUE);
    jpeg_start_compress(&compressor_, TRUE);
    // The source is bottom-up and the stream top-down: the last source row is the first scanline.
    JSAMPROW rows[kRowBatch];
    while (compressor_.next_scanline < compressor_.image_height) {
        const auto first = static_cast<int32_t>(compressor_.next_scanline);
        const int32_t count = std::min(kRowBatch, height - first);
        for (int32_t i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(pixels + static_cast<size_t>(height - 1 - first - i) * static_cast<size_t>(pitch));
        jpeg_write_scanlines(&compressor_, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&compressor_);
    return true;
}
