#pragma once

// The reader of OBJ (with its MTL materials) and STL meshes, ASCII and binary. A reader base (GvParser) whose
// reporter, scene, budget and name table the caller sets. Each OBJ material run and each STL solid becomes one
// Shape with an IndexedFaceSet, added to the scene's children. Numbers are read in the "C" form whatever the
// locale. Everything read is charged to the world's budget; past it the read stops with the budget's message.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/GString.h"
#include "formats/GSceneFormats.h"
#include "vrml/GvNode.h"
#include "vrml/GvParser.h"

class GFile;
class GFileRef;
class GvAppearance;
class GvScene;
class GShell;
class GShellI;
struct IStream;

class GvSTLParser : public GvParser {
public:
    GvSTLParser();
    ~GvSTLParser() override;

    // STL from a stream: binary when the stream's size is exactly the 84-byte head plus 50 bytes a triangle
    // it announces, or when it does not begin with "solid"; else ASCII. A triangle that repeats an earlier
    // one of its solid is left out, with one warning for the file giving their count. 0, or -1 after a
    // reported error.
    int32_t readSTL(IStream* stream);
    // OBJ from a stream; path is the file's local path, against whose folder "mtllib" names resolve. 0, or -1
    // without a stream, after the budget refused the read or at the stop request. A library that cannot be
    // read and the faces dropped are reported, each kind once.
    int32_t readOBJ(IStream* stream, const wchar_t* path);
    // An MTL file into new appearances; kMtlRefused when the session may not read it, -1 when it cannot be
    // opened (nothing reported).
    static constexpr int32_t kMtlRefused = -2;
    int32_t readMTL(const wchar_t* path);

    // "STL" or "OBJ", by the read under way.
    const wchar_t* formatName() const override { return format_; }

    // The built IndexedFaceSets keep solid TRUE (OBJ); STL sets it FALSE.
    bool keepSolid = false;
    float creaseAngle = 3.15f;
    // The folder of the session whose world is read: "mtllib" files open only where it may read.
    GString sessionFolder;
    // The browser's stop request, which the line and record loops look at; null for none.
    const std::atomic<bool>* stop = nullptr;
    // The file the OBJ is read from (not held): "mtllib" files are asked for as every file it names,
    // relative to its URL and from its page when a page serves it. Without one they are read beside path.
    GFile* sourceFile = nullptr;

private:
    struct ObjState;
    struct SolidState;

    // head: the bytes readSTL took from the stream's front; size: the stream's size, -1 when unknown.
    int32_t readAsciiSTL(IStream* stream, std::string_view head);
    int32_t readBinarySTL(IStream* stream, std::string_view head, int64_t size);

    // Charges bytes to the world's budget; false (with the budget's message) once past it.
    bool charge(int64_t bytes);
    // Counts a file the world asks for by its resolved name; false (with one message a world) past the
    // world's file limit.
    bool countFile(const GString& name);
    // The Shape of an IndexedFaceSet named name (UTF-8; empty for none), with appearance, added to the scene.
    void addShape(GvNode* faceSet, GvNode* appearance, std::string_view name);
    // STL solids: the vertices merged when bitwise equal, then the Shape of the solid.
    void beginSolid(std::string_view name);
    // False once the budget refused the read.
    bool addTriangle(const float (*corners)[3]);
    void addStlShape();
    int32_t readAsciiLine(std::string_view line);

    // OBJ and MTL statements.
    void readObjLine(ObjState& state, std::string_view line);
    bool addFace(ObjState& state, std::string_view rest);
    void addObjShape(ObjState& state);
    void readMtlLine(std::string_view line);
    // Asks for the library name through sourceFile, without waiting for it.
    std::unique_ptr<GFileRef> requestLibrary(std::string_view name);
    // Waits for an asked library until its answer or until; its local copy, empty (reported) when it cannot
    // be had.
    GString awaitLibrary(GFileRef& library, std::string_view name, std::chrono::steady_clock::time_point until);
    // Waits for the libraries asked for and reads them in the order named, each located at its mtllib line.
    void readAskedLibraries(ObjState& state);
    // Reads the library name from its local copy (nothing when empty), saying why it was not used.
    void useLibrary(std::string_view name, const GString& local);
    GvAppearance* findAppearance(std::string_view name);
    std::unordered_map<std::string, GvAppearance*> materialsByName_;

    GvNodeHandle defaultAppearance_;
    // Appearances read from MTL files, in reading order; each named by its material.
    std::vector<GvNodeHandle> appearances_;
    GvAppearance* currentMaterial_ = nullptr;
    std::string solidName_;
    std::unique_ptr<SolidState> solid_;
    // Inside a solid (1), after "facet" (2), "outer loop" (3), after the first to third vertex (4 to 6).
    int32_t facetState_ = 0;
    const wchar_t* format_ = L"STL";
    // Triangles of the STL read left out as repeats of earlier ones.
    int64_t repeatedTriangles_ = 0;
    float loop_[3][3] = {};
};
