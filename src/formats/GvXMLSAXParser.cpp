#include "formats/GvXMLSAXParser.h"

int32_t GvXMLSAXParser::parseFile(const char*, IStream*)
{
    return kGvFormatNotAvailable;
}

int32_t GvXMLSAXParser::parseString(const char*, int32_t, GvScene*)
{
    return kGvFormatNotAvailable;
}
