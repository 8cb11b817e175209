#pragma once

// The reader of binary X3D. A reader base (GvParser) whose reporter, scene and factories the caller sets; until the
// format is built in, every read answers kGvFormatNotAvailable.

#include <cstdint>

#include "formats/GSceneFormats.h"
#include "vrml/GvParser.h"

class GvScene;
struct IStream;

class GvXIOTSAXParser : public GvParser {
public:
    GvXIOTSAXParser() = default;
    ~GvXIOTSAXParser() override = default;

    // Binary X3D.
    int32_t parseFile(IStream* stream, GvScene* target);
};
