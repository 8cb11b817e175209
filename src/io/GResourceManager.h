#pragma once

// The background loader of one engine: files that a running world asks for (inlines, prototypes, textures,
// sounds) are handed to a pool of worker threads, and their results come back on a queue that the engine
// drains once per frame on its own thread, so scene changes happen only there. A worker's hold on a file
// passes to the result it posts: the worker never lets go of a file, so whatever a file holds (a parsed
// scene) is released on the draining thread. The manager remembers the files it queued and the files the
// engine took back, by URL, so that every request for the same content shares one file object.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/GCriticalSection.h"
#include "base/GString.h"
#include "io/GFile.h"

class GFileRef;

namespace Poco {
class ThreadPool;
}

// A base with an interlocked reference count and a virtual destructor. A new object starts at 0; its
// creator adds the first reference.
class CRefCountedObjectMT {
public:
    int32_t addRef() { return refCount_.fetch_add(1) + 1; }
    // Destroys the object when the count drops to 0; answers the count after the decrement.
    int32_t release();
    int32_t refCount() const { return refCount_.load(); }

protected:
    CRefCountedObjectMT() = default;
    virtual ~CRefCountedObjectMT() = default;
    CRefCountedObjectMT(const CRefCountedObjectMT&) = delete;
    CRefCountedObjectMT& operator=(const CRefCountedObjectMT&) = delete;

private:
    std::atomic<int32_t> refCount_{0};
};

class GResourceManager : public CRefCountedObjectMT {
public:
    // The pool is not owned; it must outlive the manager's workers (shutdown, then join the pool).
    explicit GResourceManager(Poco::ThreadPool& pool);

    // Passed to every known file: the render device was lost, reset, or its objects are released.
    virtual void deviceLost(int32_t value);
    virtual void deviceReset(int32_t value);
    virtual void releaseDeviceObjects(int32_t value);

    // Hands ref's file to the workers, or attaches ref to a file the manager already has; either way the
    // file is wanted. Returns the known file's state, 7 when the file was queued, 6 when ref has no file. A
    // priority above 1 is urgent.
    int32_t requestLoad(GFileRef& ref, float priority);
    // Attaches ref to a loaded or queued file that is the same file as ref's, which is wanted again; false
    // when there is none.
    bool attachKnownFile(GFileRef& ref);
    // Queues file for a worker. listed: the file is in the queued map already (queued again after its
    // delivery); otherwise this is a new request and the file is wanted. Nothing is queued after shutdown.
    void enqueue(GFile* file, float priority, bool listed);
    // Content for url arrived in path ("REQFILE"), for the queued files of that URL and the files opened at
    // once that wait for it in the list; false when there is none.
    bool deliverFile(const wchar_t* url, const wchar_t* contentType, int64_t seconds, const wchar_t* path);
    // The page cannot supply url ("REQFILE" with a status): every queued or waiting file of that URL fails as
    // a failed download does, and its requester moves on. False when no file has that URL.
    bool failFile(const wchar_t* url, int32_t status);
    // Posts result for every queued-map entry that holds file (the file's deliver calls it).
    void notifyLoaded(GFile* file, int32_t result);
    bool removeQueued(GFile* file);
    void addLoaded(GFile* file);
    // Forgets the files that only the manager still holds; true when any was removed. Nothing is forgotten
    // while an open holds the manager (the file it attaches may be held by the manager alone meanwhile): the
    // purge runs when the last open ends.
    bool purgeUnused();

    // Held around opening a file reference: keeps the manager alive and its files from being purged.
    class OpenHold {
    public:
        explicit OpenHold(GResourceManager* manager);
        ~OpenHold();
        OpenHold(const OpenHold&) = delete;
        OpenHold& operator=(const OpenHold&) = delete;

    private:
        GResourceManager* manager_;
    };
    // Cancels every queued file; true when there was any.
    bool cancelAll();
    // Stops the workers, waits for the steps in progress to end (their results are dropped here, on the
    // calling thread) and forgets every file. The engine then joins the pool.
    void shutdown();

    // A result of a background load, taken without waiting; false when none is ready.
    bool takeResult(GFileHolder& file, int32_t& result);
    int32_t requestQueueSize() const;
    // True while a queued file has not posted its result yet (it waits for a worker or a worker reads it).
    bool readsInFlight() const;
    // True while a queued file has not been taken back by the engine: being read, or its result waiting.
    bool readsPending() const;

    // Counts read by the engine for its status text and resource counter; the engine resets them.
    // startCounting starts both afresh for a new world: a file queued before then no longer counts when it
    // completes.
    void startCounting();
    // Takes the files completed so far out of both counts, which then count the files still to come.
    void forgetCompleted();
    int32_t queuedCount() const { return queuedCount_.load(); }
    int32_t completedCount() const { return completedCount_.load(); }
    void setQueuedCount(int32_t count) { queuedCount_.store(count); }
    void setCompletedCount(int32_t count) { completedCount_.store(count); }

    // The browser's list of the files that wait for content outside the two maps (opened at once).
    const std::shared_ptr<GFileList>& fileList() const { return fileList_; }

    // Files in the two maps under key (the URL, else the local path); for diagnostics and tests.
    int32_t queuedFileCount(const wchar_t* key) const;
    int32_t loadedFileCount(const wchar_t* key) const;

    // The worker loop; runs on pool threads started by enqueue.
    void run();

protected:
    ~GResourceManager() override;

private:
    struct Queues;
    using FileMap = std::multimap<GString, GFileHolder>;

    static GString keyOf(GFile& file);
    std::vector<GFileHolder> queuedFiles(const wchar_t* url);
    // The files of the list that wait for the content of url: only those listed under url are looked at.
    std::vector<GFileHolder> listedWaitingFiles(const wchar_t* url);
    void forEachFile(const std::function<void(GFile&)>& action);
    // One worker step on file: its content is read unless nobody wants it any more.
    int32_t step(GFile& file);
    // Queues the result with the hold on its file.
    void postResult(GFileHolder file, int32_t result);
    // Counts file as completed when it was queued since the count started.
    void countCompleted(const GFile& file);
    void startWorker();
    void workerEnded();
    // Lets every worker leave its loop and waits until they have.
    void waitForWorkers();

    FileMap queued_;
    FileMap loaded_;
    const std::shared_ptr<GFileList> fileList_ = std::make_shared<GFileList>();
    std::atomic<bool> stop_{false};
    std::unique_ptr<Queues> queues_;
    Poco::ThreadPool& pool_;
    // A worker waits half of this for each request, then looks at the stop flag again.
    int64_t waitMicroseconds_ = 10000000;
    int32_t workerPriority_ = 0;
    // Taken before a file's lock, never while one is held (see GFile::lock_); a worker holds neither while
    // it reads a file's content.
    mutable GCriticalSection lock_;
    // Opens in progress (OpenHold) and whether a purge waits for them; under lock_.
    int32_t opening_ = 0;
    bool purgeDeferred_ = false;
    std::atomic<int32_t> queuedCount_{0};
    std::atomic<int32_t> completedCount_{0};
    // The files of the current count that have not completed, with how often each was queued; under lock_.
    std::unordered_map<const GFile*, int32_t> counted_;
    // The files whose content deliverFile is handing over; their results are posted by deliverFile alone.
    std::vector<GFile*> delivering_;
};

// Ends a background load that the load sequence started (its queued flag): lowers its browser's count of
// pending background loads and drops the reference the load held. Safe to call more than once.
void settlePendingLoad(GFile& file);
