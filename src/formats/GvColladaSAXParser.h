#pragma once

// The COLLADA reader. A reader base (GvParser) whose reporter, scene and factories the caller sets; until the
// format is built in, every read answers kGvFormatNotAvailable.

#include <cstdint>

#include "formats/GSceneFormats.h"
#include "vrml/GvParser.h"

class GvScene;
struct IStream;

class GvColladaSAXParser : public GvParser {
public:
    GvColladaSAXParser() = default;
    ~GvColladaSAXParser() override = default;

    // Path in the process code page.
    int32_t parse(const char* path, GvScene* target);
};
