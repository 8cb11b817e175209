#include "core/GPlayerResources.h"

#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "vrml/GSceneFile.h"
#include "vrml/GvScene.h"

namespace {
constexpr int32_t kWorldLoadedState = 11;
}  // namespace

void GPlayerResources::setWorldFile(GFile* file)
{
    worldFile_ = GFileHolder(file);
    if (file == nullptr)
        return;
    file->setFileList(fileList_);
    // The files the world asks for count against its budget's file limit.
    const auto* sceneFile = rtCast<GSceneFile>(file);
    const GvScene* scene = sceneFile != nullptr ? sceneFile->getScene() : nullptr;
    file->setRequestCount(scene != nullptr ? scene->memoryBudget() : nullptr);
}

void GPlayerResources::setFileList(std::shared_ptr<GFileList> list)
{
    fileList_ = std::move(list);
    if (worldFile_)
        worldFile_->setFileList(fileList_);
}

void GPlayerResources::showStatus(GResourceManager& manager)
{
    const int32_t queued = manager.queuedCount();
    if (queued <= 0 || !progressShown_)
        return;
    const int32_t completed = manager.completedCount();
    GString text;
    if (completed == queued)
        text.format(L"Loaded %d resources", queued);
    else
        text.format(L"Loading %d/%d resources", completed, queued);
    if (text.equals(statusText_))
        return;
    statusText_ = text;
    reportStatus(reporter_, L"%s", text.text());
}

bool GPlayerResources::processLoadedResources(GResourceManager& manager)
{
    showStatus(manager);
    bool redraw = false;
    GFileHolder file;
    int32_t result = 0;
    while (manager.takeResult(file, result)) {
        if (result == kLoadResultLater)
            continue;
        // First on this thread: a scene file hands over or lets go of its scene before anyone sees the result.
        result = file->resultTaken(result);
        file->waiting.store(0);
        manager.removeQueued(file.get());
        if (file.get() == worldFile_.get()) {
            file->lock();
            const int32_t state = file->loadState;
            file->unlock();
            const bool loaded = result >= 0 && (state == kLoadStateLoaded || state == kWorldLoadedState);
            reportStatus(reporter_, loaded ? L"Loaded" : L"Load failed");
            if (onWorldLoaded)
                onWorldLoaded(*file.get(), result, loaded);
            manager.forgetCompleted();
        } else {
            file->lock();
            const bool neverShared = (file->flags & kFileNeverShared) != 0;
            file->unlock();
            if (!neverShared)
                manager.addLoaded(file.get());
            if (onFileLoaded)
                onFileLoaded(*file.get(), result);
        }
        redraw = true;
    }
    queuedResources_ = manager.queuedCount();
    completedResources_ = manager.completedCount();
    return redraw;
}
