#pragma once

// Encodes rows of 8-bit pixels (top row first; red, green, blue, or as read back from a device blue, green,
// red[, unused]) as a baseline JPEG stream into a file or into memory. Every library call runs under a
// recovery point, so a library error becomes E_FAIL instead of ending the process. One writer encodes one
// image on one thread: open, height x writeRow, close.
//
// Memory output is owned by the caller: the writer stores a fresh malloc'd buffer in *memoryBuffer and keeps
// that pointer valid through every growth, so that whatever open, writeRow and close leave there (on success
// or failure) the caller frees with free. open refuses a pointer that still holds a buffer, so none is lost.

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "media/image/GJpegError.h"
#include "platform/com/ComTypes.h"

class GJpegWriter {
public:
    GJpegWriter();
    ~GJpegWriter();
    GJpegWriter(const GJpegWriter&) = delete;
    GJpegWriter& operator=(const GJpegWriter&) = delete;

    // memoryBuffer null: write fileName (or a temporary file when toTemporaryFile is set). S_OK or E_FAIL.
    HRESULT open(const wchar_t* fileName, int32_t width, int32_t height, int32_t quality, uint8_t** memoryBuffer);
    // One row of width pixels in the layout set before open. On E_FAIL the caller stops and still calls
    // close.
    HRESULT writeRow(const uint8_t* row);
    // Finishes the stream and releases the compressor; E_FAIL when the library reports an error (also after
    // fewer rows than the height).
    HRESULT close();

    // The bytes of a pixel in the rows handed over: the library reads each layout as it is, so a
    // read-back row needs no conversion.
    enum class Layout : int32_t { kRgb, kBgr, kBgrx };
    // Set before open.
    Layout layout = Layout::kRgb;
    // Set before open: the output goes to an anonymous temporary file that close leaves open in outputFile.
    bool toTemporaryFile = false;
    FILE* outputFile = nullptr;
    // Bytes of the memory output after a successful close; 0 otherwise.
    uint32_t outputSize = 0;

private:
    // A memory destination that publishes every buffer it grows into to the caller's pointer at once.
    struct MemoryDestination {
        jpeg_destination_mgr manager;
        uint8_t** target;
        size_t capacity;
    };

    static void jpegDiscardMessage(j_common_ptr library);
    static void initDestination(j_compress_ptr library);
    static boolean emptyOutputBuffer(j_compress_ptr library);
    static void termDestination(j_compress_ptr library);

    // Destroys the compressor and closes an owned output file.
    void release(bool keepTemporaryFile);

    jpeg_compress_struct compressor_{};
    GJpegErrorManager error_{};
    MemoryDestination memory_{};
    bool created_ = false;
    bool toMemory_ = false;
};
