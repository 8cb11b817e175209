#pragma once

// The readers of the further scene formats as the reader entry drives them: STL and OBJ, X3D XML, binary
// X3D and COLLADA. Each is a reader base (GvParser) with its reporter, scene and factories set by the
// caller. Their format code arrives with their own work; until then every read answers a negative code.

#include <cstdint>
#include <cstdio>

#include "vrml/GvParser.h"

class GBufferedInputStream;
class GvScene;
struct IStream;

// The code the readers answer while their formats are not built in.
constexpr int32_t kGvFormatNotAvailable = -3;

class GvSTLParser : public GvParser {
public:
    GvSTLParser() = default;
    ~GvSTLParser() override = default;

    // STL from a file opened for reading in binary mode.
    int32_t readSTL(std::FILE* file);
    // OBJ from a path.
    int32_t readOBJ(const wchar_t* path);
};

class GvXMLSAXParser : public GvParser {
public:
    GvXMLSAXParser() = default;
    ~GvXMLSAXParser() override = default;

    // X3D XML into the reader's scene; path in the process code page.
    int32_t parseFile(const char* path, IStream* stream);
    // X3D XML from memory; length -1 for a zero-terminated text.
    int32_t parseString(const char* text, int32_t length, GvScene* target);
};

class GvXIOTSAXParser : public GvParser {
public:
    GvXIOTSAXParser() = default;
    ~GvXIOTSAXParser() override = default;

    // Binary X3D.
    int32_t parseFile(IStream* stream, GvScene* target);
};

class GvColladaSAXParser : public GvParser {
public:
    GvColladaSAXParser() = default;
    ~GvColladaSAXParser() override = default;

    // Path in the process code page.
    int32_t parse(const char* path, GvScene* target);
};
