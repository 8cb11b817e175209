#pragma once

// The one entry that reads a scene file into a GvScene whatever its format: it opens the file as a stream,
// picks the format from the file-type code (or the content when the code says only "gzip" or nothing) and
// hands the work to the classic reader or, through the installed scene formats (GvSceneFormats.h), to the
// reader of that format. Used for main worlds, Inline files and EXTERNPROTO files. A second entry reads X3D
// XML text from memory.

#include <cstdint>
#include <string>

#include "base/GString.h"
#include "platform/com/ComTypes.h"

class GBufferedInputStream;
class GFile;
class GReporter;
class GvFieldFactory;
class GvNodeFactory;
class GSceneFile;
class GvNameSpace;
class GvScene;

// Flag bits of readSceneFile.
constexpr int32_t kGvReadQuiet = 0x01;  // no messages; cleared when a scene file is given

// Result codes of readSceneFile besides 0, the open failure's HRESULT and the other readers' results.
constexpr int32_t kGvReadBodyFailed = -2;    // the body failed before a root node, was stopped or inflated too far
constexpr int32_t kGvReadHeaderFailed = -3;  // header failure, read error or unsupported format
// The body failed part way after root nodes: the scene keeps them and the error has been reported with its
// line. Not negative, so that what was read before a late error still makes a world.
constexpr int32_t kGvReadPartly = 1;

// typeName is the name used for type detection and messages (a local path or the inner name of a
// compressed file); format is a file-type code, 0 or 87 (gzip) letting the content decide. A scene file,
// when given, opens the input itself and gives its own type code.
int32_t readSceneFile(const wchar_t* typeName, int32_t format, GSceneFile* file, GReporter* reporter,
                      GvScene* scene, int32_t flags);

// X3D XML text into the scene; length -1 for a zero-terminated text. A given namespace is in the reader's
// scope chain for the parse. The X3D reader's result.
int32_t createX3DFromString(const char* text, int32_t length, GReporter* reporter, GvScene* scene,
                            GvNameSpace* nameSpace);

// A scene file opened for reading: the stream (released with the source), the open result, the format
// the code and the content give, and the names the readers use.
struct GvSceneSource {
    GvSceneSource() = default;
    ~GvSceneSource();
    GvSceneSource(const GvSceneSource&) = delete;
    GvSceneSource& operator=(const GvSceneSource&) = delete;

    GBufferedInputStream* stream = nullptr;
    HRESULT opened = 0;
    int32_t format = 0;
    bool quiet = false;
    // The name in messages: the world URL, else the file name.
    GString sourceName;
    // The file name in the process code page.
    std::string localPath;
    // The folder of the session the file came from; empty for files of no session.
    GString sessionFolder;
    // The scene file read, when there is one (not held): the files it names are fetched as it was.
    GFile* file = nullptr;
};

// Opens the file (through the scene file when given) and settles the format as readSceneFile does.
void openSceneSource(const wchar_t* typeName, int32_t format, GSceneFile* file, GvScene* scene, int32_t flags,
                     GvSceneSource& source);
// The classic-encoding reader over an opened source: 0, kGvReadPartly, an open failure's HRESULT,
// kGvReadBodyFailed or kGvReadHeaderFailed.
int32_t readClassicSource(GvSceneSource& source, GReporter* reporter, GvScene* scene);

// The factories a scene of any format is read with: the full node set where it is built, else the
// extended one; the extended field set, else the default one.
GvNodeFactory* sceneNodeFactory();
GvFieldFactory* sceneFieldFactory();
