#pragma once

// A node's reference to a file. Nodes never hold a GFile directly: the reference asks for the file, shares
// a file that another request already loads, and keeps a copy of the file's result (state, content name,
// type, base) so that the node can read it each frame without waiting for the file's lock.

#include <atomic>
#include <cstdint>

#include "base/GCriticalSection.h"
#include "base/GString.h"
#include "io/GFile.h"
#include "io/GUrl.h"

class GReporter;
class GResourceManager;

// State that GFileRef::open gives when the content could not be read.
constexpr int32_t kLoadStateUnreadable = 4;

// Background loads pending in one browser beyond this count hold back its GFileRef::open calls (unless
// flag 0x40 is set); the browser is the one whose file list the template file carries.
constexpr int32_t kPendingLoadLimit = 10;

// A counted object of the requester that rides along with a reference.
class GFileRefAttachment {
public:
    virtual ~GFileRefAttachment() = default;
    void addRef() { count_.fetch_add(1); }
    // Deletes the attachment when the count reaches 0.
    void release()
    {
        if (count_.fetch_sub(1) == 1)
            delete this;
    }

private:
    std::atomic<int32_t> count_{0};
};

class GFileRef {
public:
    GFileRef() = default;
    virtual ~GFileRef();

    GFileRef(const GFileRef&) = delete;
    GFileRef& operator=(const GFileRef&) = delete;

    // Drops the file (the file is destroyed when this was its last reference).
    virtual void release();
    // A new file of the kind this reference loads, not yet referenced.
    virtual GFile* createFile();
    virtual int32_t getState();
    // The attached file's progress; the caller makes sure a file is attached.
    virtual HRESULT getProgress(float* fraction);
    virtual HRESULT getStatusText(BSTR* text);

    // Refreshes the cached state from the file when the reference's lock is free; never blocks.
    int32_t getLoadState();
    // The same refresh as getLoadState, for the background loader.
    void pollState() { getLoadState(); }
    // The state to cache, read from the file (see the source for the rules).
    int32_t updateState();

    const GString& getTypeName() const;
    int32_t getFileType() const;
    const GString& getBaseUrl() const;
    const GString& getUrl() const;
    const GBaseUrl& getBaseLocation();

    void setFile(GFile* file);
    GFile* file() const { return file_.get(); }
    int32_t cachedState() const { return cachedState_.load(); }

    void setAttachment(GFileRefAttachment* attachment);
    GFileRefAttachment* attachment() const { return attachment_; }
    void releaseAttachment();

    // Runs the load at once on the calling thread. Returns the new cached state.
    int32_t open(const wchar_t* base, const wchar_t* url, const wchar_t* referrer, const wchar_t* requesterType,
                 uint32_t flags, int32_t contextValue, GReporter* reporter = nullptr,
                 GFile* templateFile = nullptr, int64_t notOlderThan = 0);
    // Prepares the file for the background loader, or attaches a file the manager already holds. Returns
    // the new cached state; 0 means the requester queues the reference itself (GResourceManager::requestLoad).
    int32_t openAsync(const GBaseUrl& base, const wchar_t* url, const wchar_t* referrer,
                      const wchar_t* requesterType, uint32_t flags, int32_t contextValue, GReporter* reporter,
                      GFile* templateFile, GString* fragment, GResourceManager* manager,
                      int64_t notOlderThan = 0);

    // The path of the last open that failed because it lies outside the allowed folders (the file itself
    // is let go then); empty otherwise.
    GString refusedPath() const;
    // Whether the last open was refused because the world has asked for all the files it may.
    bool overFileLimit() const { return overFileLimit_.load(); }
    // Whether opens count against the world's files (GFileRequestCount); a world's own file does not, nor a
    // reader that counts its files itself.
    void setCounted(bool counted) { counted_ = counted; }

    // Deletes the local copy after a failed read of its content.
    int32_t deleteLocalFile();

    int32_t contextValue() const { return contextValue_; }
    int64_t expiresCopy() const { return expires_; }
    // The requester's own time that the content must not be older than (microseconds, 0 for none); a load
    // through a traversal takes the later of it and the enclosing Inline's.
    int64_t timestamp() const { return timestamp_; }
    void setTimestamp(int64_t time) { timestamp_ = time; }
    int32_t localCopyKindCopy() const { return localCopyKind_; }

protected:
    // Stores a state of the requester's own (read back by getLoadState while no file is attached).
    void storeState(int32_t state) { cachedState_.store(state); }

private:
    // Lets the current file go and makes the request's new one: its flags, the template's settings and the
    // reporter.
    GFileHolder startFile(int32_t contextValue, uint32_t flags, GFile* templateFile, bool withTime,
                          GReporter* reporter);
    void copyFromFile(GFile& file);
    // Counts file's URL against its world's files; past the limit lets the file go and answers false.
    bool countRequest(GFile& file, GReporter* reporter);
    // Under lock_: attaches file as this reference's file (its requester) and hands the one it replaces to
    // dropped, which the caller lets go of.
    void swapFile(GFileHolder file, GFileHolder& dropped);

    std::atomic<int32_t> cachedState_{0};
    GFileHolder file_;
    int32_t contextValue_ = 0;
    GFileRefAttachment* attachment_ = nullptr;
    GString url_;
    GString contentName_;
    GString refusedPath_;
    std::atomic<bool> overFileLimit_{false};
    bool counted_ = true;
    int32_t localCopyKind_ = 0;
    int32_t type_ = 0;
    GBaseUrl baseLocation_;
    GBaseUrl baseLocationCopy_;
    int64_t expires_ = 0;
    int64_t timestamp_ = 0;
    // Taken after the resource manager's lock and before the file's (base/LockOrder.h).
    mutable GCriticalSection lock_;
};
