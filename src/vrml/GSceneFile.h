#pragma once

// Worlds, Inline and EXTERNPROTO files: once the content has arrived, the file's background step reads it
// into the scene set on the file. A file is parsed once; a cancelled file stays aborted.
//
// Node reference counts are plain integers, so only the requester's thread (the one that drains the
// resource manager's results) ever changes the count of a scene the file holds. The reading thread uses
// the file's hold without taking one of its own, and the file's lock is held only to claim the read, never
// while it runs. A scene replaced, cancelled or no longer wanted while it is read is kept until the read is
// over and let go of on the requester's thread: in resultTaken, setScene or the file's end.

#include <cstdint>
#include <functional>
#include <vector>

#include "io/GFile.h"
#include "io/GFileRef.h"
#include "vrml/GvNode.h"

class GReporter;
class GvScene;

class GSceneFile : public GFile {
    RT_DECLARE_TYPE(GSceneFile);

    GSceneFile();

    // The scene to read into; hold takes a reference on it. Clears the parsed flag and the result. Called
    // on the requester's thread; never waits for a read in progress.
    void setScene(GvScene* scene, bool hold);
    GvScene* getScene() const { return scene_; }
    bool isParsed() const { return parsed_ != 0; }
    int32_t readResult() const { return result_; }
    HRESULT status() const { return status_; }

    // Called on the reading thread just before the content is read; set before the load starts. A test holds
    // a read there.
    void setReadGate(std::function<void()> gate) { readGate_ = std::move(gate); }

    // Aborts the load and lets the scene go (later, on the requester's thread).
    int32_t cancel() override;
    // Starts the load when it has not started; once the data is there, reads it into the scene.
    int32_t readContent() override;
    // On the draining thread: lets go of the scenes dropped while they were read; a load nobody wants any
    // more is aborted here and its scene let go of, so its result never reaches the requester.
    int32_t resultTaken(int32_t result) override;

    // Reads a scene file for an Inline node; installed by the Inline class. isInline tells whether a scene
    // is an Inline's content; read reads the file into it and answers a reader result; owner answers the
    // Inline the content is read for (null once that Inline has let go of it). The read fills a scene of
    // its own that no node of a world holds: the Inline takes its content on the browser's thread.
    struct InlineLink {
        bool (*isInline)(const GvScene& scene);
        int32_t (*read)(GvScene& inlineScene, const wchar_t* fileName, int32_t fileType, GSceneFile* file,
                        GReporter* reporter, bool reportErrors);
        GvNode* (*owner)(GvScene& content);
    };
    static const InlineLink* inlineLink;

protected:
    ~GSceneFile() override;

private:
    // What a read needs of the file, taken under its lock.
    struct ReadRequest {
        GString typeName;
        int32_t type = 0;
        GReporter* reporter = nullptr;
        bool reportErrors = false;
    };
    // Reads the loaded content into scene; the reader's result. Runs without the file's lock.
    int32_t parseContent(GvScene& scene, const ReadRequest& request);
    // Under the lock: the load ends aborted and the held scene is retired.
    void abortLocked();
    // Under the lock: takes the retired holds that no read uses any more, for the caller to release.
    std::vector<GvScene*> takeReleasable();

    GvScene* scene_ = nullptr;
    bool holdsScene_ = false;
    std::function<void()> readGate_;
    // The scene a read runs on; its hold stays until the read is over.
    GvScene* reading_ = nullptr;
    // Holds dropped by setScene, cancel or resultTaken, released on the requester's thread.
    std::vector<GvScene*> retired_;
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

// File types a scene file reads itself (pictures and movies on a quad among them); others give -5.
bool isSceneFileType(int32_t type);
