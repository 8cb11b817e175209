#pragma once

// Worlds, Inline and EXTERNPROTO files: once the content has arrived, the file's background step reads it
// into the scene set on the file. A file is parsed once; a cancelled file stays aborted.

#include <cstdint>

#include "io/GFile.h"
#include "io/GFileRef.h"
#include "vrml/GvNode.h"

class GReporter;
class GvScene;

class GSceneFile : public GFile {
    RT_DECLARE_TYPE(GSceneFile);

    GSceneFile();

    // The scene to read into; hold takes a reference on it. Clears the parsed flag and the result.
    void setScene(GvScene* scene, bool hold);
    GvScene* getScene() const { return scene_; }
    bool isParsed() const { return parsed_ != 0; }
    int32_t readResult() const { return result_; }
    HRESULT status() const { return status_; }

    int32_t cancel() override;
    // Starts the load when it has not started; once the data is there, reads it into the scene.
    int32_t readContent() override;

    // Reads a scene file into an Inline node; installed by the Inline class. isInline tells whether a scene
    // is an Inline's; read reads the file into it and answers a reader result.
    struct InlineLink {
        bool (*isInline)(const GvScene& scene);
        int32_t (*read)(GvScene& inlineScene, const wchar_t* fileName, int32_t fileType, GSceneFile* file,
                        GReporter* reporter, bool reportErrors);
    };
    static const InlineLink* inlineLink;

protected:
    ~GSceneFile() override;

private:
    // Reads the loaded content into the held scene; the reader's result.
    int32_t parseContent(GvScene& scene);

    GvScene* scene_ = nullptr;
    bool holdsScene_ = false;
    uint8_t parsed_ = 0;
    int32_t result_ = 0;
    HRESULT status_ = 1;
};

// The reference of nodes to scene files: its files are GSceneFiles, and asking for its state lets an
// attached file read its content first.
class GSceneFileRef : public GFileRef {
public:
    GSceneFileRef() = default;
    ~GSceneFileRef() override = default;

    GFile* createFile() override;
    int32_t getState() override;
};

// File types a scene file reads itself; others give -5.
bool isSceneFileType(int32_t type);
