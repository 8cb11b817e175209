#include "formats/GvColladaSAXParser.h"

int32_t GvColladaSAXParser::parse(const char*, GvScene*)
{
    return kGvFormatNotAvailable;
}
