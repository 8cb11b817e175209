#pragma once

// Encodes frames of 32-bit pixels as read back from a device (blue, green, red, unused; rows bottom-up) as
// baseline JPEG streams into a growable byte vector. The compressor is made once and serves every frame, and
// the library reads the rows in their own layout: no row is converted or copied. Every library call runs
// under a recovery point, so a library error fails the frame instead of ending the process. One thread at a
// time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "media/image/GJpegError.h"

class GJpegFrameEncoder {
public:
    GJpegFrameEncoder();
    ~GJpegFrameEncoder();
    GJpegFrameEncoder(const GJpegFrameEncoder&) = delete;
    GJpegFrameEncoder& operator=(const GJpegFrameEncoder&) = delete;

    // The stream of width x height pixels whose bottom row starts at pixels, each row pitch bytes above the
    // one below it, into out (resized to the stream; the capacity it has is written into first and grown
    // as needed). False, out empty, for a size or pitch out of range or a library error.
    bool encode(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t quality,
                std::vector<uint8_t>& out);

private:
    struct VectorDestination {
        jpeg_destination_mgr manager;
        std::vector<uint8_t>* out;
    };

    static void initDestination(j_compress_ptr library);
    static boolean emptyOutputBuffer(j_compress_ptr library);
    static void termDestination(j_compress_ptr library);
    static void discardMessage(j_common_ptr library);

    jpeg_compress_struct compressor_{};
    GJpegErrorManager error_{};
    VectorDestination destination_{};
    bool created_ = false;
};
