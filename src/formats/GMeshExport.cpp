#include "formats/GMeshExport.h"

GMeshExport::GMeshExport(const wchar_t* path) : path_(path) {}

GMeshExport::~GMeshExport() = default;

int32_t GMeshExport::exportScene(GvScene&)
{
    // No mesh encoder is built in yet.
    return -1;
}
