#pragma once

// The reader of STL and OBJ meshes. A reader base (GvParser) whose reporter, scene and factories the caller sets; until the
// format is built in, every read answers kGvFormatNotAvailable.

#include <cstdint>
#include <cstdio>

#include "formats/GSceneFormats.h"
#include "vrml/GvParser.h"

class GvScene;
struct IStream;

class GvSTLParser : public GvParser {
public:
    GvSTLParser() = default;
    ~GvSTLParser() override = default;

    // STL from a file opened for reading in binary mode.
    int32_t readSTL(std::FILE* file);
    // OBJ from a path.
    int32_t readOBJ(const wchar_t* path);
};
