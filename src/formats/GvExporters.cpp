#include "formats/GvExporters.h"

RT_DEFINE_ABSTRACT_TYPE(GXIOTExportTraversal, GioTraversal)

GMeshExport::GMeshExport(const wchar_t* path) : path_(path) {}

GMeshExport::~GMeshExport() = default;

int32_t GMeshExport::exportScene(GvScene&)
{
    // No mesh encoder is built in yet.
    return -1;
}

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
