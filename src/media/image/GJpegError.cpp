#include "media/image/GJpegError.h"

void jpegErrorExit(j_common_ptr library)
{
    library->err->output_message(library);
    auto* owner = reinterpret_cast<GJpegErrorManager*>(library->err);
    std::longjmp(owner->recovery, 1);
}
