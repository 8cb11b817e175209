#pragma once

// The one entry that reads a scene file into a GvScene whatever its format: it opens the file as a stream,
// picks the format from the file-type code (or the content when the code says only "gzip" or nothing) and
// hands the work to the classic reader or to the reader of that format. Used for main worlds, Inline files
// and EXTERNPROTO files. A second entry reads X3D XML text from memory.

#include <cstdint>

class GReporter;
class GSceneFile;
class GvNameSpace;
class GvScene;

// Flag bits of readSceneFile.
constexpr int32_t kGvReadQuiet = 0x01;  // no messages; cleared when a scene file is given

// Result codes of readSceneFile besides 0, the open failure's HRESULT and the other readers' results.
constexpr int32_t kGvReadBodyFailed = -2;    // the header was read but the body failed
constexpr int32_t kGvReadHeaderFailed = -3;  // header failure, read error or unsupported format

// typeName is the name used for type detection and messages (a local path or the inner name of a
// compressed file); format is a file-type code, 0 or 87 (gzip) letting the content decide. A scene file,
// when given, opens the input itself and gives its own type code.
int32_t readSceneFile(const wchar_t* typeName, int32_t format, GSceneFile* file, GReporter* reporter,
                      GvScene* scene, int32_t flags);

// X3D XML text into the scene; length -1 for a zero-terminated text. A given namespace is in the reader's
// scope chain for the parse. The X3D reader's result.
int32_t createX3DFromString(const char* text, int32_t length, GReporter* reporter, GvScene* scene,
                            GvNameSpace* nameSpace);
