#include "formats/GvSTLParser.h"

int32_t GvSTLParser::readSTL(std::FILE*)
{
    return kGvFormatNotAvailable;
}

int32_t GvSTLParser::readOBJ(const wchar_t*)
{
    return kGvFormatNotAvailable;
}
