#include "vrml/GSceneFile.h"

#include "io/GDownload.h"
#include "io/GFileType.h"
#include "traversal/GGeometryTraversal.h"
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
    return type == 5 || type == 6 || (type >= 10 && type <= 16) || (type >= 18 && type <= 23) || type == 90;
}

GSceneFile::GSceneFile() = default;

GSceneFile::~GSceneFile()
{
    if (holdsScene_ && scene_ != nullptr)
        scene_->releaseReference();
}

void GSceneFile::setScene(GvScene* scene, bool hold)
{
    GvScene* dropped = nullptr;
    lock();
    if (holdsScene_)
        dropped = scene_;
    scene_ = scene;
    holdsScene_ = hold && scene != nullptr;
    if (holdsScene_)
        scene_->addReference();
    parsed_ = 0;
    result_ = 0;
    unlock();
    // Released outside the file's lock: the scene's destruction may reach other files.
    if (dropped != nullptr)
        dropped->releaseReference();
}

int32_t GSceneFile::cancel()
{
    GFile::cancel();
    if (loadState == kLoadStateCancelled || !tryLock())
        return 0;
    GvScene* dropped = holdsScene_ ? scene_ : nullptr;
    scene_ = nullptr;
    holdsScene_ = false;
    result_ = -1;
    parsed_ = 1;
    status_ = E_ABORT;
    loadState = kLoadStateCancelled;
    unlock();
    if (dropped != nullptr)
        dropped->releaseReference();
    return 0;
}

int32_t GSceneFile::readContent()
{
    const int32_t state = loadState;
    if (state == kLoadStateUrlSet || state == kLoadStateQueued || state == kLoadStateRequested) {
        const int32_t loaded = load();
        if (loaded < 0)
            return loaded;
    } else if (state == kLoadStateCancelled) {
        return -1;
    }

    // A reference of our own: cancelling drops the file's hold while the read goes on.
    GvNodeHandle held;
    lock();
    const bool hasData = !contentName.isEmpty() || localCopyValid || !url.isEmpty();
    if (loadState == kLoadStateLoaded && parsed_ == 0 && hasData && cancelled.load() == 0 && scene_ != nullptr) {
        parsed_ = 1;
        held.set(scene_);
    }
    unlock();

    bool readRan = false;
    int32_t readResult = 0;
    if (held) {
        auto& scene = static_cast<GvScene&>(*held);
        SceneReadGuard guard(scene);
        if (type == fileTypeCode(GFileType::Zip) || type == fileTypeCode(GFileType::Kmz))
            openArchiveIndex(type);
        const GString typeName = contentName.isEmpty() ? url : contentName;
        int32_t result;
        if (inlineLink != nullptr && inlineLink->isInline(scene)) {
            result = inlineLink->read(scene, typeName.text(), type, this, reporter(),
                                      (flags & kFileReportErrors) != 0);
            if (result >= 0 && cancelled.load() == 0) {
                GLoadInlinesTraversal loader(scene.getBrowser());
                for (int32_t i = 0; i < scene.children.getCount(); ++i) {
                    if (GvNode* node = scene.children.get1Value(i))
                        node->traverse(loader);
                }
            }
        } else if (isSceneFileType(type)) {
            result = readSceneFile(typeName.text(), type, this, reporter(), &scene, 0);
        } else {
            result = kUnknownSceneType;
        }
        readResult = result;
        lock();
        result_ = result;
        if (result == kUnknownSceneType)
            parsed_ = 0;
        unlock();
        readRan = true;
    }

    if (cancelled.load() != 0) {
        setLoadState(kLoadStateCancelled);
        return -1;
    }
    // A failed read is the load's failure too.
    if (readRan && readResult < 0)
        return readResult;
    return lastResult < 0 ? lastResult : 0;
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
