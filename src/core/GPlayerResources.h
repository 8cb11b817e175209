#pragma once

// The engine's side of background loading: once per frame, on the thread that runs the frame, the results
// of the resource manager's workers are taken back, the world file or the other files' references are
// completed, and the loading status is shown. Scene changes therefore happen only on the frame's thread,
// and so do the releases of the scenes the workers read: each result brings its file, and with it the
// file's scene, back to this thread (GFile::resultTaken).

#include <cstdint>
#include <functional>
#include <memory>

#include "base/GString.h"
#include "io/GFile.h"

class GReporter;
class GResourceManager;

class GPlayerResources {
public:
    // The engine's current world file; its result finishes the world load instead of a reference. The files
    // the world starts take the browser's file list from it.
    void setWorldFile(GFile* file);
    GFile* worldFile() const { return worldFile_.get(); }
    // The browser's file list: its resource manager's, else one of its own.
    void setFileList(std::shared_ptr<GFileList> list);
    const std::shared_ptr<GFileList>& fileList() const { return fileList_; }
    // While a fresh world waits for its first frame, the progress text waits too.
    void setProgressShown(bool shown) { progressShown_ = shown; }
    // Where the status texts go: the browser's reporter.
    void setReporter(GReporter* reporter) { reporter_ = reporter; }

    // Takes every result that is ready without waiting. True when a result arrived (a redraw is needed).
    bool processLoadedResources(GResourceManager& manager);

    // Called for the world file with its result; loaded tells "Loaded" from "Load failed".
    std::function<void(GFile& file, int32_t result, bool loaded)> onWorldLoaded;
    // Lets the references of a loaded file finish their work (inlines, prototypes, textures).
    std::function<void(GFile& file, int32_t result)> onFileLoaded;

    // The Browser's resource-count field: queued and completed loads, copied every frame.
    int32_t queuedResources() const { return queuedResources_; }
    int32_t completedResources() const { return completedResources_; }
    const GString& statusText() const { return statusText_; }

private:
    void showStatus(GResourceManager& manager);

    GFileHolder worldFile_;
    std::shared_ptr<GFileList> fileList_ = std::make_shared<GFileList>();
    GReporter* reporter_ = nullptr;
    GString statusText_;
    int32_t queuedResources_ = 0;
    int32_t completedResources_ = 0;
    bool progressShown_ = true;
};
