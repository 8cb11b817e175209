/*
 * Answers every read here with the same negative code at once, using none of its arguments, so the
 * caller sees a failure and the target scene stays unchanged.
 */
#include "formats/GvOtherReaders.h"

int32_t GvSTLParser::readSTL(std::FILE*)
{
    return kGvFormatNotAvailable;
}

int32_t GvSTLParser::readOBJ(const wchar_t*)
{
    return kGvFormatNotAvailable;
}

int32_t GvXMLSAXParser::parseFile(const char*, IStream*)
{
    return kGvFormatNotAvailable;
}

int32_t GvXMLSAXParser::parseString(const char*, int32_t, GvScene*)
{
    return kGvFormatNotAvailable;
}

int32_t GvXIOTSAXParser::parseFile(IStream*, GvScene*)
{
    return kGvFormatNotAvailable;
}

int32_t GvColladaSAXParser::parse(const char*, GvScene*)
{
    return kGvFormatNotAvailable;
}
