#include "io/GResourceManager.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>

#include "io/GFileRef.h"
#include "io/GLoadSequence.h"
#include "io/GReporter.h"

namespace {

class LoadResourceNotification : public Poco::Notification {
public:
    explicit LoadResourceNotification(GFile* file) : file(file) {}
    GFileHolder file;
};

class ResourceLoadedNotification : public Poco::Notification {
public:
    ResourceLoadedNotification(GFileHolder file, int32_t result) : file(std::move(file)), result(result) {}
    GFileHolder file;
    int32_t result;
};

// Runs the manager's worker loop; the pool may run it on several threads at once.
class WorkerRunnable : public Poco::Runnable {
public:
    explicit WorkerRunnable(GResourceManager& manager) : manager_(manager) {}
    void run() override { manager_.run(); }

private:
    GResourceManager& manager_;
};

// Holders of files that a caller lets go of outside the manager's lock, so that no file is destroyed
// while the lock is held.
using HolderList = std::vector<GFileHolder>;

}  // namespace

// In a unity batch GCC takes this file for a header and would warn that the queues hold a file-local type.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct GResourceManager::Queues {
    explicit Queues(GResourceManager& manager) : worker(manager) {}
    Poco::NotificationQueue requests;
    Poco::NotificationQueue results;
    WorkerRunnable worker;
    // Workers started and not ended yet; shutdown waits for them. Taken after the manager's lock.
    std::mutex workersLock;
    std::condition_variable workersEnded;
    int32_t runningWorkers = 0;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

int32_t CRefCountedObjectMT::release()
{
    const int32_t after = refCount_.fetch_sub(1) - 1;
    if (after <= 0)
        delete this;
    return after;
}

void settlePendingLoad(GFile& file)
{
    if (file.clearQueued())
        file.release();
}

GResourceManager::GResourceManager(Poco::ThreadPool& pool)
    : queues_(std::make_unique<Queues>(*this)), pool_(pool)
{
}

GResourceManager::~GResourceManager()
{
    FileMap queued;
    FileMap loaded;
    {
        GCriticalSectionLock hold(lock_);
        queued.swap(queued_);
        loaded.swap(loaded_);
    }
    queues_->requests.clear();
    queues_->results.clear();
}

GString GResourceManager::keyOf(GFile& file)
{
    file.lock();
    GString key = file.getUrl();
    file.unlock();
    return key;
}

void GResourceManager::forEachFile(const std::function<void(GFile&)>& action)
{
    GCriticalSectionLock hold(lock_);
    for (auto& entry : loaded_)
        action(*entry.second.get());
    for (auto& entry : queued_)
        action(*entry.second.get());
}

void GResourceManager::deviceLost(int32_t value)
{
    forEachFile([value](GFile& file) { file.deviceLost(value); });
}

void GResourceManager::deviceReset(int32_t value)
{
    forEachFile([value](GFile& file) { file.deviceReset(value); });
}

void GResourceManager::releaseDeviceObjects(int32_t value)
{
    forEachFile([value](GFile& file) { file.releaseDeviceObjects(value); });
}

int32_t GResourceManager::requestLoad(GFileRef& ref, float priority)
{
    ref.pollState();
    GFile* file = ref.file();
    if (!file || !(file->flags & kFileNeverShared)) {
        GCriticalSectionLock hold(lock_);
        const GString key = ref.getUrl();
        auto range = loaded_.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            GFile* known = it->second.get();
            if (!file || !known->sameFileAs(file))
                continue;
            ref.setFile(known);
            file = known;
            known->lock();
            const int32_t state = known->loadState;
            if (state == kLoadStateCancelled || (state == kLoadStateUrlSet && known->cancelled.load())) {
                known->cancelled.store(0);
                known->loadState = kLoadStateUrlSet;
            }
            known->unlock();
            if (state != kLoadStateUrlSet && state != kLoadStateCancelled) {
                known->setWanted(true);
                return state;
            }
            break;
        }
        range = queued_.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            GFile* known = it->second.get();
            if (file && known->sameFileAs(file)) {
                ref.setFile(known);
                known->setWanted(true);
                return ref.getLoadState();
            }
        }
    }
    if (!file)
        return kLoadStateCancelled;

    file->lock();
    file->deferred = 0;
    file->cancelled.store(0);
    file->unlock();
    GFileHolder hold(file);
    enqueue(file, priority, false);
    return kLoadStateQueued;
}

bool GResourceManager::attachKnownFile(GFileRef& ref)
{
    GFile* file = ref.file();
    if (!file)
        return false;
    GCriticalSectionLock hold(lock_);
    const GString key = ref.getUrl();
    for (FileMap* map : {&loaded_, &queued_}) {
        auto range = map->equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            GFile* known = it->second.get();
            if (!known->sameFileAs(file))
                continue;
            ref.setFile(known);
            known->lock();
            known->cancelled.store(0);
            if (map == &loaded_ && known->loadState == kLoadStateCancelled)
                known->loadState = kLoadStateUrlSet;
            known->unlock();
            known->setWanted(true);
            return true;
        }
    }
    return false;
}

void GResourceManager::enqueue(GFile* file, float priority, bool listed)
{
    if (!file)
        return;
    file->lock();
    if (file->loadState == kLoadStateUrlSet)
        file->loadState = kLoadStateQueued;
    file->unlock();
    if (!listed)
        file->setWanted(true);

    GCriticalSectionLock hold(lock_);
    if (stop_.load())
        return;
    if (!listed) {
        queued_.emplace(keyOf(*file), GFileHolder(file));
        ++counted_[file];
        queuedCount_.fetch_add(1);
    }
    Poco::Notification::Ptr request(new LoadResourceNotification(file));
    if (priority > 1.0f)
        queues_->requests.enqueueUrgentNotification(request);
    else
        queues_->requests.enqueueNotification(request);
    if (pool_.used() < pool_.capacity())
        startWorker();
}

void GResourceManager::startWorker()
{
    // A running worker keeps the manager alive; the worker drops this reference when it ends.
    addRef();
    {
        std::lock_guard<std::mutex> hold(queues_->workersLock);
        ++queues_->runningWorkers;
    }
    try {
        pool_.startWithPriority(static_cast<Poco::Thread::Priority>(Poco::Thread::PRIO_NORMAL + workerPriority_),
                                queues_->worker, "LoadResourceNotification");
    } catch (const Poco::Exception&) {
        // No free thread: a running worker takes the request. The caller holds a reference, so this is
        // never the last one.
        workerEnded();
        release();
    }
}

void GResourceManager::workerEnded()
{
    std::lock_guard<std::mutex> hold(queues_->workersLock);
    --queues_->runningWorkers;
    queues_->workersEnded.notify_all();
}

void GResourceManager::waitForWorkers()
{
    std::unique_lock<std::mutex> hold(queues_->workersLock);
    // One wake-up for each worker: one that waits for a request, or is about to, takes it and then sees
    // the stop flag.
    for (int32_t i = 0; i < queues_->runningWorkers; ++i)
        queues_->requests.enqueueNotification(new Poco::Notification);
    queues_->workersEnded.wait(hold, [this] { return queues_->runningWorkers == 0; });
}

void GResourceManager::run()
{
    // Worker steps that decode media need no per-thread set-up on this platform.
    const long waitMilliseconds = static_cast<long>(waitMicroseconds_ / 2000);
    while (!stop_.load()) {
        Poco::AutoPtr<Poco::Notification> note(queues_->requests.waitDequeueNotification(waitMilliseconds));
        auto* request = dynamic_cast<LoadResourceNotification*>(note.get());
        if (request && request->file) {
            // The request's hold passes to the result, so the last hold of a file, and with it of the scene
            // it read, is never let go of on this thread.
            GFileHolder file = std::move(request->file);
            const int32_t result = step(*file);
            if (result != kLoadResultLater)
                settlePendingLoad(*file);
            postResult(std::move(file), result);
        }
        GCriticalSectionLock hold(lock_);
        if (stop_.load() || (queues_->requests.empty() && pool_.used() > 1))
            break;
    }
    workerEnded();
    release();
}

int32_t GResourceManager::step(GFile& file)
{
    if (!file.isWanted()) {
        countCompleted(file);
        file.setLoadState(kLoadStateCancelled);
        return kLoadResultFailed;
    }
    // No lock is held here: the file locks itself for its state, and never while its content is parsed,
    // so the requesters' calls do not wait for a parse.
    file.waiting.store(1);
    const int32_t result = file.readContent();
    file.waiting.store(2);
    if (result != kLoadResultLater)
        countCompleted(file);
    return result;
}

void GResourceManager::startCounting()
{
    GCriticalSectionLock hold(lock_);
    counted_.clear();
    queuedCount_.store(0);
    completedCount_.store(0);
}

void GResourceManager::forgetCompleted()
{
    queuedCount_.fetch_sub(completedCount_.exchange(0));
}

void GResourceManager::countCompleted(const GFile& file)
{
    GCriticalSectionLock hold(lock_);
    const auto found = counted_.find(&file);
    if (found == counted_.end())
        return;
    if (--found->second == 0)
        counted_.erase(found);
    completedCount_.fetch_add(1);
}

void GResourceManager::postResult(GFileHolder file, int32_t result)
{
    // Also while shutdown waits for the workers: it lets go of what is left in the queue on its own thread.
    queues_->results.enqueueNotification(new ResourceLoadedNotification(std::move(file), result));
}

std::vector<GFileHolder> GResourceManager::listedWaitingFiles(const wchar_t* url)
{
    HolderList waiting;
    for (GFileHolder& held : fileList_->heldFiles(GString(url))) {
        GFile* file = held.get();
        file->lock();
        const bool match = file->loadState == kLoadStateRequested && file->url.equalsText(url);
        file->unlock();
        if (match)
            waiting.push_back(std::move(held));
    }
    return waiting;
}

bool GResourceManager::deliverFile(const wchar_t* url, const wchar_t* contentType, int64_t seconds,
                                   const wchar_t* path)
{
    // Files opened at once wait in the list; their requesters see the content arrive by their state.
    bool listed = false;
    for (GFileHolder& waiting : listedWaitingFiles(url))
        listed = waiting.get()->deliver(url, contentType, seconds, path) || listed;
    HolderList files = queuedFiles(url);
    if (files.empty())
        return listed;

    // Delivered outside the manager's lock: completing a load may unpack an archive, and the manager's
    // other files must not wait for that.
    for (GFileHolder& holder : files) {
        GFile* file = holder.get();
        {
            GCriticalSectionLock hold(lock_);
            delivering_.push_back(file);
        }
        const bool delivered = file->deliver(url, contentType, seconds, path);
        {
            GCriticalSectionLock hold(lock_);
            delivering_.erase(std::find(delivering_.begin(), delivering_.end(), file));
        }
        if (!delivered)
            continue;
        file->lock();
        const bool failed = file->loadState != kLoadStateLoaded || file->lastResult != 0;
        const int32_t lastResult = file->lastResult;
        GReporter* reporter = file->reporter();
        file->unlock();
        if (failed) {
            countCompleted(*file);
            reportWarning(reporter, L"Can't download file: %s", url);
            settlePendingLoad(*file);
            postResult(holder, lastResult);
        } else {
            // The worker step turns the content into a scene or an image on a pool thread.
            file->waiting.store(1);
            enqueue(file, 0.0f, true);
        }
    }
    return true;
}

std::vector<GFileHolder> GResourceManager::queuedFiles(const wchar_t* url)
{
    HolderList files;
    GCriticalSectionLock hold(lock_);
    auto range = queued_.equal_range(GString(url));
    for (auto it = range.first; it != range.second; ++it)
        files.push_back(it->second);
    return files;
}

bool GResourceManager::failFile(const wchar_t* url, int32_t status)
{
    bool failed = false;
    for (GFileHolder& waiting : listedWaitingFiles(url))
        failed = waiting.get()->failDelivery(url, status) || failed;
    HolderList files = queuedFiles(url);
    for (GFileHolder& holder : files) {
        GFile* file = holder.get();
        if (!file->failDelivery(url, status))
            continue;
        failed = true;
        countCompleted(*file);
        settlePendingLoad(*file);
        postResult(holder, kLoadResultFailed);
    }
    return failed;
}

void GResourceManager::notifyLoaded(GFile* file, int32_t result)
{
    GCriticalSectionLock hold(lock_);
    // deliverFile posts or requeues the file it delivers itself; a second result would reach the engine
    // before the worker step has read the content.
    if (!file || std::find(delivering_.begin(), delivering_.end(), file) != delivering_.end())
        return;
    for (auto& entry : queued_) {
        if (entry.second.get() == file)
            postResult(entry.second, result);
    }
}

bool GResourceManager::removeQueued(GFile* file)
{
    if (!file)
        return false;
    GFileHolder released;
    GCriticalSectionLock hold(lock_);
    auto range = queued_.equal_range(keyOf(*file));
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.get() == file) {
            released = it->second;
            queued_.erase(it);
            return true;
        }
    }
    // The load may have changed the file's URL (a URL file, a file: URL) since it was queued.
    for (auto it = queued_.begin(); it != queued_.end(); ++it) {
        if (it->second.get() == file) {
            released = it->second;
            queued_.erase(it);
            return true;
        }
    }
    return false;
}

void GResourceManager::addLoaded(GFile* file)
{
    if (!file)
        return;
    GCriticalSectionLock hold(lock_);
    const GString key = keyOf(*file);
    auto range = loaded_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        // A file that was queued again is taken back again; one entry keeps it.
        if (it->second.get() == file)
            return;
    }
    loaded_.emplace(key, GFileHolder(file));
}

GResourceManager::OpenHold::OpenHold(GResourceManager* manager) : manager_(manager)
{
    if (manager_ == nullptr)
        return;
    manager_->addRef();
    GCriticalSectionLock hold(manager_->lock_);
    ++manager_->opening_;
}

GResourceManager::OpenHold::~OpenHold()
{
    if (manager_ == nullptr)
        return;
    bool purge = false;
    {
        GCriticalSectionLock hold(manager_->lock_);
        purge = --manager_->opening_ == 0 && std::exchange(manager_->purgeDeferred_, false);
    }
    if (purge)
        manager_->purgeUnused();
    manager_->release();
}

bool GResourceManager::purgeUnused()
{
    HolderList released;
    bool any = false;
    {
        GCriticalSectionLock hold(lock_);
        if (opening_ > 0) {
            purgeDeferred_ = true;
            return false;
        }
        for (FileMap* map : {&loaded_, &queued_}) {
            for (auto it = map->begin(); it != map->end();) {
                if (it->second->refCount() <= 1) {
                    released.push_back(std::move(it->second));
                    it = map->erase(it);
                    any = true;
                } else {
                    ++it;
                }
            }
        }
    }
    return any;
}

bool GResourceManager::cancelAll()
{
    HolderList files;
    {
        GCriticalSectionLock hold(lock_);
        for (auto& entry : queued_)
            files.push_back(entry.second);
    }
    // Outside the manager's lock: cancelling takes each file's lock, which comes after the manager's in the lock order.
    for (GFileHolder& file : files) {
        file->cancel();
        settlePendingLoad(*file);
    }
    return !files.empty();
}

void GResourceManager::shutdown()
{
    FileMap queued;
    FileMap loaded;
    {
        GCriticalSectionLock hold(lock_);
        stop_.store(true);
        queued.swap(queued_);
        loaded.swap(loaded_);
    }
    queues_->requests.clear();
    waitForWorkers();
    // No worker runs any more: the results nobody will take, and the files they hold, go here.
    queues_->results.clear();
    queues_->requests.clear();
    for (auto& entry : queued)
        settlePendingLoad(*entry.second.get());
}

bool GResourceManager::takeResult(GFileHolder& file, int32_t& result)
{
    Poco::AutoPtr<Poco::Notification> note(queues_->results.dequeueNotification());
    auto* loaded = dynamic_cast<ResourceLoadedNotification*>(note.get());
    if (!loaded)
        return false;
    file = loaded->file;
    result = loaded->result;
    return true;
}

int32_t GResourceManager::requestQueueSize() const { return queues_->requests.size(); }

bool GResourceManager::readsInFlight() const
{
    // Each queued-map entry gets its own result; results leave the queue before their entries leave the map.
    GCriticalSectionLock hold(lock_);
    return queued_.size() > static_cast<size_t>(queues_->results.size());
}

bool GResourceManager::readsPending() const
{
    GCriticalSectionLock hold(lock_);
    return !queued_.empty();
}

int32_t GResourceManager::queuedFileCount(const wchar_t* key) const
{
    GCriticalSectionLock hold(lock_);
    return static_cast<int32_t>(queued_.count(GString(key)));
}

int32_t GResourceManager::loadedFileCount(const wchar_t* key) const
{
    GCriticalSectionLock hold(lock_);
    return static_cast<int32_t>(loaded_.count(GString(key)));
}
