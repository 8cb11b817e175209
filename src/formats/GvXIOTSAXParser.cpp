#include "formats/GvXIOTSAXParser.h"

int32_t GvXIOTSAXParser::parseFile(IStream*, GvScene*)
{
    return kGvFormatNotAvailable;
}
