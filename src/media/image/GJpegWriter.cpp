#include "media/image/GJpegWriter.h"

#include <cstdlib>
#include <string>

#include <jerror.h>

#include "base/GString.h"

namespace {

constexpr size_t kFirstMemoryBlock = 64 * 1024;

}  // namespace

GJpegWriter::GJpegWriter() = default;

GJpegWriter::~GJpegWriter()
{
    release(toTemporaryFile);
}

void GJpegWriter::release(bool keepTemporaryFile)
{
    if (created_) {
        jpeg_destroy_compress(&compressor_);
        created_ = false;
    }
    if (outputFile && !keepTemporaryFile) {
        std::fclose(outputFile);
        outputFile = nullptr;
    }
}

void GJpegWriter::jpegDiscardMessage(j_common_ptr library)
{
    char text[JMSG_LENGTH_MAX];
    library->err->format_message(library, text);
}

void GJpegWriter::initDestination(j_compress_ptr library)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(library->dest);
    uint8_t*& buffer = *destination->target;
    if (!buffer) {
        buffer = static_cast<uint8_t*>(std::malloc(kFirstMemoryBlock));
        if (!buffer)
            ERREXIT1(library, JERR_OUT_OF_MEMORY, 10);
        destination->capacity = kFirstMemoryBlock;
    }
    destination->manager.next_output_byte = buffer;
    destination->manager.free_in_buffer = destination->capacity;
}

boolean GJpegWriter::emptyOutputBuffer(j_compress_ptr library)
{
    auto* destination = reinterpret_cast<MemoryDestination*>(library->dest);
    const size_t used = destination->capacity;
    const size_t grown = used * 2;
    auto* bigger = static_cast<uint8_t*>(std::realloc(*destination->target, grown));
    if (!bigger)
        ERREXIT1(library, JERR_OUT_OF_MEMORY, 11);
    // The caller's pointer follows at once, so that an error later never leaves it on freed memory.
    *destination->target = bigger;
    destination->capacity = grown;
    destination->manager.next_output_byte = bigger + used;
    destination->manager.free_in_buffer = grown - used;
    return TRUE;
}

void GJpegWriter::termDestination(j_compress_ptr) {}

HRESULT GJpegWriter::open(const wchar_t* fileName, int32_t width, int32_t height, int32_t quality,
                          uint8_t** memoryBuffer)
{
    release(false);
    outputSize = 0;
    toMemory_ = memoryBuffer != nullptr;
    if (memoryBuffer && *memoryBuffer)
        return E_FAIL;
    if (!memoryBuffer) {
        if (toTemporaryFile) {
            outputFile = std::tmpfile();
        } else if (fileName) {
            const std::string path = stringToUtf8(fileName);
            outputFile = std::fopen(path.c_str(), "wb");
        }
        if (!outputFile)
            return E_FAIL;
    }

    compressor_.err = jpeg_std_error(&error_.manager);
    error_.manager.error_exit = jpegErrorExit;
    error_.manager.output_message = jpegDiscardMessage;
    if (setjmp(error_.recovery)) {
        release(false);
        return E_FAIL;
    }
    jpeg_create_compress(&compressor_);
    created_ = true;
    if (memoryBuffer) {
        memory_ = MemoryDestination{};
        memory_.manager.init_destination = initDestination;
        memory_.manager.empty_output_buffer = emptyOutputBuffer;
        memory_.manager.term_destination = termDestination;
        memory_.target = memoryBuffer;
        compressor_.dest = &memory_.manager;
    } else {
        jpeg_stdio_dest(&compressor_, outputFile);
    }
    compressor_.image_width = static_cast<JDIMENSION>(width < 0 ? 0 : width);
    compressor_.image_height = static_cast<JDIMENSION>(height < 0 ? 0 : height);
    compressor_.input_components = layout == Layout::kBgrx ? 4 : 3;
    compressor_.in_color_space =
        layout == Layout::kBgrx ? JCS_EXT_BGRX : (layout == Layout::kBgr ? JCS_EXT_BGR : JCS_RGB);
    jpeg_set_defaults(&compressor_);
    jpeg_set_quality(&compressor_, quality, TRUE);
    jpeg_start_compress(&compressor_, TRUE);
    return S_OK;
}

HRESULT GJpegWriter::writeRow(const uint8_t* row)
{
    if (!created_)
        return E_FAIL;
    if (setjmp(error_.recovery))
        return E_FAIL;
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row)};
    if (jpeg_write_scanlines(&compressor_, rows, 1) != 1)
        return E_FAIL;
    return S_OK;
}

HRESULT GJpegWriter::close()
{
    if (!created_) {
        release(false);
        return E_FAIL;
    }
    if (setjmp(error_.recovery)) {
        release(false);
        return E_FAIL;
    }
    jpeg_finish_compress(&compressor_);
    if (toMemory_)
        outputSize = static_cast<uint32_t>(memory_.capacity - memory_.manager.free_in_buffer);
    release(toTemporaryFile);
    return S_OK;
}
