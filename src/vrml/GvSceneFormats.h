#pragma once

// Scene formats beside the classic encoding, as scene-graph code reaches them. The program installs the
// formats layer's table at start-up (installSceneFormats, src/formats); until then readSceneFile reads the
// classic encoding only and X3D XML text is refused.

#include <cstdint>

class GReporter;
class GSceneFile;
class GvNameSpace;
class GvScene;

class GvSceneFormats {
public:
    // What readSceneFile and createX3DFromString (GvReader.h) do with every format.
    virtual int32_t readSceneFile(const wchar_t* typeName, int32_t format, GSceneFile* file, GReporter* reporter,
                                  GvScene* scene, int32_t flags) const = 0;
    virtual int32_t readX3DText(const char* text, int32_t length, GReporter* reporter, GvScene* scene,
                                GvNameSpace* nameSpace) const = 0;
    // Writes the world to a file in the format its name chooses; false when nothing was written (and
    // always without the formats layer's table).
    virtual bool saveScene(GvScene* /*world*/, const wchar_t* /*path*/, GReporter* /*reporter*/) const
    {
        return false;
    }

protected:
    ~GvSceneFormats() = default;
};

// Set once by the program before sessions start; the table must outlive every read.
void setSceneFormats(const GvSceneFormats* formats);
const GvSceneFormats* sceneFormats();
