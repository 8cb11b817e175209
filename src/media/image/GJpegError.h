#pragma once

// The JPEG library's error exit shared by the writer and the readers: the library's message goes through
// its output routine, then control jumps back to the recovery point that follows the error manager.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// The recovery point lies right behind the manager, so the error exit finds it from the library object.
struct GJpegErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

[[noreturn]] void jpegErrorExit(j_common_ptr library);
