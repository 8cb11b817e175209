#include "vrml/GSceneFile.h"

#include <algorithm>
#include <new>

#include "io/GDownload.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "vrml/GvReader.h"
#include "vrml/GvScene.h"

RT_DEFINE_TYPE(GSceneFile, GFile)

const GSceneFile::InlineLink* GSceneFile::inlineLink = nullptr;

namespace {

constexpr int32_t kUnknownSceneType = -5;

// Holds the scene's lock and one of its reads in progress for the length of a read.
class SceneReadGuard {
public:
    explicit SceneReadGuard(GvScene& scene) : scene_(scene)
    {
        scene_.lock();
        ++scene_.readsInProgress;
    }
    ~SceneReadGuard()
    {
        --scene_.readsInProgress;
        scene_.unlock();
    }
    SceneReadGuard(const SceneReadGuard&) = delete;
    SceneReadGuard& operator=(const SceneReadGuard&) = delete;

private:
    GvScene& scene_;
};

}  // namespace

bool isSceneFileType(int32_t type)
{
    return type == 5 || type == 6 || (type >= 10 && type <= 16) || (type >= 18 && type <= 23) || type == 90 ||
           isMediaWorldFileType(type);
}

GSceneFile::GSceneFile() = default;

GSceneFile::~GSceneFile()
{
    // The last hold of a file is let go of on the requester's thread (the workers pass theirs on with the
    // result), and with it the scenes.
    if (holdsScene_ && scene_ != nullptr)
        retired_.push_back(scene_);
    for (GvScene* scene : retired_)
        scene->releaseReference();
}

std::vector<GvScene*> GSceneFile::takeReleasable()
{
    const auto kept =
        std::partition(retired_.begin(), retired_.end(), [this](GvScene* scene) { return scene == reading_; });
    std::vector<GvScene*> releasable(kept, retired_.end());
    retired_.erase(kept, retired_.end());
    return releasable;
}

void GSceneFile::abortLocked()
{
    if (holdsScene_ && scene_ != nullptr)
        retired_.push_back(scene_);
    scene_ = nullptr;
    holdsScene_ = false;
    result_ = -1;
    parsed_ = 1;
    status_ = E_ABORT;
    loadState = kLoadStateCancelled;
}

void GSceneFile::setScene(GvScene* scene, bool hold)
{
    lock();
    if (holdsScene_ && scene_ != nullptr)
        retired_.push_back(scene_);
    scene_ = scene;
    holdsScene_ = hold && scene != nullptr;
    if (holdsScene_)
        scene_->addReference();
    parsed_ = 0;
    result_ = 0;
    const std::vector<GvScene*> released = takeReleasable();
    unlock();
    // Released outside the file's lock: the scene's destruction may reach other files.
    for (GvScene* dropped : released)
        dropped->releaseReference();
}

int32_t GSceneFile::cancel()
{
    GFile::cancel();
    // A load sequence in progress holds the lock; the cancelled flag ends that load all the same.
    if (!tryLock())
        return 0;
    if (loadState != kLoadStateCancelled)
        abortLocked();
    unlock();
    return 0;
}

int32_t GSceneFile::resultTaken(int32_t result)
{
    lock();
    const bool wanted = isWanted();
    if (!wanted)
        abortLocked();
    const std::vector<GvScene*> released = takeReleasable();
    unlock();
    for (GvScene* dropped : released)
        dropped->releaseReference();
    return wanted ? result : kLoadResultFailed;
}

int32_t GSceneFile::parseContent(GvScene& scene, const ReadRequest& request)
{
    SceneReadGuard guard(scene);
    if (request.type == fileTypeCode(GFileType::Zip) || request.type == fileTypeCode(GFileType::Kmz))
        openArchiveIndex(request.type);
    if (inlineLink != nullptr && inlineLink->isInline(scene)) {
        return inlineLink->read(scene, request.typeName.text(), request.type, this, request.reporter,
                                request.reportErrors);
    }
    if (isSceneFileType(request.type))
        return readSceneFile(request.typeName.text(), request.type, this, request.reporter, &scene, 0);
    return kUnknownSceneType;
}

int32_t GSceneFile::readContent()
{
    lock();
    const int32_t state = loadState;
    unlock();
    if (state == kLoadStateUrlSet || state == kLoadStateQueued || state == kLoadStateRequested) {
        const int32_t loaded = load();
        if (loaded < 0)
            return loaded;
    } else if (state == kLoadStateCancelled) {
        return -1;
    }

    // The lock is held only to claim the read. The read uses the file's hold on the scene, which stays
    // until the read is over: a reference of its own would change the scene's plain count on this thread.
    GvScene* scene = nullptr;
    ReadRequest request;
    lock();
    const bool hasData = !contentName.isEmpty() || localCopyValid || !url.isEmpty();
    if (loadState == kLoadStateLoaded && parsed_ == 0 && hasData && cancelled.load() == 0 && scene_ != nullptr) {
        parsed_ = 1;
        scene = reading_ = scene_;
        request.typeName = contentName.isEmpty() ? url : contentName;
        request.type = type;
        request.reporter = reporter();
        request.reportErrors = (flags & kFileReportErrors) != 0;
    }
    unlock();

    int32_t readResult = 0;
    if (scene != nullptr) {
        if (readGate_)
            readGate_();
        // A world too large for the process ends its own read, not the process: the load fails with a line
        // of its own, and what was read goes with the scene.
        try {
            readResult = parseContent(*scene, request);
        } catch (const std::bad_alloc&) {
            reportError(request.reporter, L"%s: not read, out of memory", request.typeName.text());
            readResult = kLoadResultFailed;
        }
        lock();
        reading_ = nullptr;
        // A scene replaced or cancelled meanwhile keeps nothing of this read.
        if (scene_ == scene) {
            result_ = readResult;
            if (readResult == kUnknownSceneType)
                parsed_ = 0;
        }
        unlock();
    }

    if (cancelled.load() != 0) {
        setLoadState(kLoadStateCancelled);
        return -1;
    }
    // A failed read is the load's failure too.
    if (scene != nullptr && readResult < 0)
        return readResult;
    lock();
    const int32_t last = lastResult;
    unlock();
    return last < 0 ? last : 0;
}

GFile* GSceneFileRef::createFile()
{
    return new GSceneFile;
}

int32_t GSceneFileRef::getState()
{
    if (auto* sceneFile = rtCast<GSceneFile>(file())) {
        sceneFile->readContent();
        return getLoadState();
    }
    return cachedState();
}
