#include "formats/GXIOTExportTraversal.h"

RT_DEFINE_ABSTRACT_TYPE(GXIOTExportTraversal, GIoExportTraversal)

// The text stream is not wanted: the binary encoder owns the output file.
GXIOTExportTraversal::GXIOTExportTraversal(const wchar_t*) : GIoExportTraversal(nullptr)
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
