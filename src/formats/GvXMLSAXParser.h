#pragma once

// The reader of the X3D XML encoding. A reader base (GvParser) whose reporter, scene and factories the caller sets; until the
// format is built in, every read answers kGvFormatNotAvailable.

#include <cstdint>

#include "formats/GSceneFormats.h"
#include "vrml/GvParser.h"

class GvScene;
struct IStream;

class GvXMLSAXParser : public GvParser {
public:
    GvXMLSAXParser() = default;
    ~GvXMLSAXParser() override = default;

    // X3D XML into the reader's scene; path in the process code page.
    int32_t parseFile(const char* path, IStream* stream);
    // X3D XML from memory; length -1 for a zero-terminated text.
    int32_t parseString(const char* text, int32_t length, GvScene* target);
};
