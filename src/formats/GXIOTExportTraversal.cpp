#include "formats/GXIOTExportTraversal.h"

RT_DEFINE_ABSTRACT_TYPE(GXIOTExportTraversal, GioTraversal)

// The text stream is not wanted: the binary encoder owns the output file.
GXIOTExportTraversal::GXIOTExportTraversal(const wchar_t*) : GioTraversal(nullptr)
{
    stream.mode = AStream::kNone;
}

GXIOTExportTraversal::~GXIOTExportTraversal() = default;

bool GXIOTExportTraversal::begin()
{
    // No binary X3D encoder is built in yet.
    return false;
}

bool GXIOTExportTraversal::end()
{
    return false;
}
