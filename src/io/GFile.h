#pragma once

// The file object: one resource the engine loads (a world, an inline or external-prototype file, an image,
// a movie, a sound, a shader), named by a URL or a local path. It resolves its name, finds or makes a local
// copy of the content, decides the content's file type and opens it as a stream for the readers. Requests
// of one browser for the same resource share one file through the browser's file list; a file is reference
// counted with interlocked operations because the session, receive and loader threads all hold files.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/GCriticalSection.h"
#include "base/GString.h"
#include "base/RTRoot.h"
#include "io/GUrl.h"
#include "platform/com/ComTypes.h"
#include "platform/posix/PosixFile.h"

class GBufferedInputStream;
class GFile;
class GFileHolder;
class GFileRequestCount;
class GReporter;
class GResourceManager;
struct IStream;

// Load states.
constexpr int32_t kLoadStateUrlSet = 0;
constexpr int32_t kLoadStateInitial = 1;
constexpr int32_t kLoadStateFailed = 2;
constexpr int32_t kLoadStateCancelled = 6;
constexpr int32_t kLoadStateQueued = 7;
constexpr int32_t kLoadStateRequested = 8;
constexpr int32_t kLoadStateLoaded = 9;
constexpr int32_t kLoadStateSegmentDone = 13;

// Flags.
constexpr uint32_t kFileReportErrors = 0x1;
constexpr uint32_t kFileFetchNewest = 0x2;
constexpr uint32_t kFileReload = 0x4;
constexpr uint32_t kFileNotCacheable = 0x8;
constexpr uint32_t kFileArchiveLoading = 0x10;
constexpr uint32_t kFileHandOffDocuments = 0x20;
constexpr uint32_t kFileIgnoreLoadLimit = 0x40;
constexpr uint32_t kFileNoContent = 0x80;
constexpr uint32_t kFileNeverShared = 0x200;

// Local-copy kinds (2, 3 and 5 come with the URL functions).
constexpr int32_t kLocalCopyNone = 0;
constexpr int32_t kLocalCopyNoFile = 1;
constexpr int32_t kLocalCopyTempFile = 4;
constexpr int32_t kLocalCopySystemDownload = 7;

// Results of the load sequence that the file side passes on.
constexpr int32_t kLoadResultFailed = -1;
constexpr int32_t kLoadResultEmptyUrl = -99992;
constexpr int32_t kLoadResultNotServed = -99994;
constexpr int32_t kLoadResultLater = -100000;

// The interface parts of a file. The download side adds the binding operations.
struct IBindStatusCallback : IUnknown {};
struct IHttpNegotiate : IUnknown {};

// Receives download progress; a cancelled observer makes the next binding callback abort.
struct IProgressObserver : IUnknown {
    virtual HRESULT onProgress(float fraction, const wchar_t* text) = 0;
    virtual bool isCancelled() = 0;
};

// The engine's own progress interface of a file.
struct IProgress : IUnknown {
    virtual HRESULT getProgress(float* fraction) = 0;
    virtual HRESULT getStatusText(BSTR* text) = 0;
    virtual HRESULT setObserver(IProgressObserver* observer) = 0;
};

extern const IID IID_IBindStatusCallback;
extern const IID IID_IHttpNegotiate;
extern const IID IID_IProgress;

// Whose settings limit the size of content that may be opened.
class GFileOwnerContext {
public:
    virtual ~GFileOwnerContext() = default;
    // The largest content size that may be opened, in kilobytes; INT32_MAX without settings.
    virtual int32_t largestContentKilobytes() const = 0;
};

// What a network stream tells about its response.
struct GUriStreamResponse {
    bool hasResponse = false;
    GStringA contentType;
    int64_t contentLength = 0;
    int64_t lastModified = 0;  // microseconds since 1970
};

// Local files reached from worlds may be opened only below an allowed root: the installation folder and the
// download cache folder always, plus the roots added here. Paths are compared after resolving "..", "."
// and symbolic links, so no name climbs out of a root. Inside the cache, a session's folder
// (FileCache::sessionFolder) opens only when it is sessionFolder, the folder of the session asking.
void addAllowedLocalRoot(const wchar_t* folder);
// Back to the default roots only.
void resetAllowedLocalRoots();
bool mayOpenLocalPath(const wchar_t* path, const GString& sessionFolder = GString());
// Below an allowed root, every session's folder included: for a back end handed a path that the file it came
// from has already checked with its session.
bool liesBelowAllowedRoot(const wchar_t* path);

// Called by the request hook with its context value and the URL to fetch.
using GFileRequestHook = void (*)(void* context, const wchar_t* url);

// How the files of one session ask its page for content: the hook and its context, and the folder the
// page's files are stored in. Every file of the session's worlds shares the handle; the session revokes it
// when it ends, and a file that outlives the session then asks nothing.
class GSessionHandle {
public:
    // uploadFolder: where the page's files are stored, ending with '/'; empty when files come from the
    // shared download cache. pageFileUrls: file: URLs name the page's files, asked for like http: ones;
    // otherwise they are local paths of this machine.
    GSessionHandle(GFileRequestHook hook, void* context, const GString& uploadFolder = GString(),
                   bool pageFileUrls = false);
    GSessionHandle(const GSessionHandle&) = delete;
    GSessionHandle& operator=(const GSessionHandle&) = delete;

    // Calls the hook unless the handle was revoked; true when it was called.
    bool request(const wchar_t* url);
    // Once this returns, no call runs and none follows.
    void revoke();
    GFileRequestHook hook() const;
    const GString& uploadFolder() const { return uploadFolder_; }
    bool pageFileUrls() const { return pageFileUrls_; }

private:
    mutable std::mutex lock_;
    GFileRequestHook hook_;
    void* context_;
    const GString uploadFolder_;
    const bool pageFileUrls_;
};

// The files of one browser that wait for their content, where its later requests for the same content
// find and share them: the resource manager's list, or the browser's own when it has none. A listed file
// holds the list, and leaves it when it is destroyed. The files are kept by the URL they had when listed (or
// were given since), so a lookup looks at the files of one URL only, however many wait.
class GFileList {
public:
    GFileList() = default;
    GFileList(const GFileList&) = delete;
    GFileList& operator=(const GFileList&) = delete;

    // The first listed file that is the same file as candidate, with a reference for the caller; null when
    // there is none.
    GFile* findShared(GFile& candidate);
    // Every listed file that is not being destroyed, held.
    std::vector<GFileHolder> heldFiles();
    // The listed files kept under url that are not being destroyed, held.
    std::vector<GFileHolder> heldFiles(const GString& url);
    // The first file kept under url; the others follow it by GFile::nextFile.
    GFile* first(const GString& url);
    // The browser's background loads that load has queued and that have not ended yet (GFile::markQueued).
    int32_t pendingBackgroundLoads() const { return pendingLoads_.load(); }

private:
    friend class GFile;
    // Under lock_: links file under its list key, second after the key's first file; unlinks it.
    void link(GFile& file);
    void unlink(GFile& file);
    static void holdChain(GFile* first, std::vector<GFileHolder>& files);

    // Taken after a file's lock, never before it (see GFile::lock_).
    GCriticalSection lock_;
    std::unordered_map<GString, GFile*, GStringHash> firstByUrl_;
    std::atomic<int32_t> pendingLoads_{0};
};

// Microseconds since 1970, now.
int64_t currentTimestamp();

class GFile : public RTRoot, public IBindStatusCallback, public IHttpNegotiate, public IProgress {
    RT_DECLARE_TYPE(GFile);

public:
    GFile();

    // IUnknown of all three parts; AddRef and Release count references of the whole file.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IProgress.
    HRESULT getProgress(float* fraction) override;
    HRESULT getStatusText(BSTR* text) override;
    HRESULT setObserver(IProgressObserver* observer) override;

    // Destroys the file when the count drops to 0 or below (then 0); else the count before the decrement.
    int32_t release();
    int32_t refCount() const { return refCount_.load(); }
    // Takes a reference only while the count is above 0, so a file being destroyed is never revived.
    bool tryAddRef();

    virtual bool sameFileAs(GFile* other);
    // True for exactly "http", "https" and "ftp".
    virtual bool isRemoteScheme(const wchar_t* scheme);
    virtual int32_t load();
    virtual int32_t completeLoad(int32_t result);
    // The background loader's worker step; derived files read their content here.
    virtual int32_t readContent();
    virtual HRESULT openStreamOn(IStream* stream, GBufferedInputStream** out, uint32_t* flags, int32_t* type);
    virtual HRESULT openStream(GBufferedInputStream** out, uint32_t* flags, int32_t* type);
    // Writes source into a new temporary file, which becomes the local path (kind 4).
    virtual HRESULT makeTempCopy(IStream* source);
    virtual bool acceptsMimeType(const wchar_t* mime);
    // Stops all messages and sharing of this file, and the file is no longer wanted. Returns 0.
    virtual int32_t cancel();
    // Called on the thread that drains the resource manager's results, once for each finished background
    // step of this file; answers the result to pass on. Files that hold scene-graph objects give them to
    // their requester or let them go here, so those objects are only ever released on that thread.
    virtual int32_t resultTaken(int32_t result);
    // The render device was lost, reset, or its objects are released; image files drop what they hold.
    virtual int32_t deviceLost(int32_t value);
    virtual int32_t deviceReset(int32_t value);
    virtual int32_t releaseDeviceObjects(int32_t value);

    // Whether a requester still wants the content: set when a load is requested (GResourceManager), cleared
    // by cancel and when the last reference (GFileRef) lets the file go. A worker skips a load nobody wants.
    void setWanted(bool wanted) { wanted_.store(wanted); }
    bool isWanted() const { return wanted_.load() && cancelled.load() == 0; }
    // A reference (GFileRef) took the file or let it go; the last one to let go clears the wanted flag.
    void addRequester() { requesters_.fetch_add(1); }
    void dropRequester();

    // The file's lock: re-entrant, held while state and strings change, never while content is parsed.
    void lock() { lock_.enter(); }
    bool tryLock() { return lock_.tryEnter(); }
    void unlock() { lock_.leave(); }

    void setLoadState(int32_t state);
    // Where the file's messages go (not owned), set by its owner: the browser it loads for, or the file it
    // was started from. A file without one reports nothing.
    void setReporter(GReporter* reporter);
    GReporter* reporter() const { return reporter_; }
    void setOwner(GFileOwnerContext* context);
    GFileOwnerContext* owner() const { return ownerContext_; }
    void setResourceManager(GResourceManager* manager);
    GResourceManager* resourceManager() const { return resourceManager_; }
    void setRequester(const wchar_t* referrer, const wchar_t* type);
    // A handle of its own for hook and context: for hosts that never end before their files.
    void setRequestHook(GFileRequestHook hook, void* context);
    void setSessionHandle(std::shared_ptr<GSessionHandle> handle);
    std::shared_ptr<GSessionHandle> sessionHandle() const;
    void setRequestCount(std::shared_ptr<GFileRequestCount> count);
    std::shared_ptr<GFileRequestCount> requestCount() const;

    // The list of the browser the file loads for; the files started from this one share it.
    void setFileList(std::shared_ptr<GFileList> list);
    std::shared_ptr<GFileList> fileList() const;
    // Links the file into its list, when it has one.
    void addToFileList();
    bool isInFileList() const { return inList_; }
    GFile* nextFile() const { return next_; }
    GFile* previousFile() const { return previous_; }

    // Sets the queued flag and counts the load among its list's pending background loads; false when the
    // file was queued already.
    bool markQueued();
    // Clears the queued flag and takes the load off the count of the list it was counted in, which the
    // file's list may no longer be; false when the file was not queued.
    bool clearQueued();

    // Keeps a handle open on path (refused outside the allowed roots); true when one is open.
    bool openReadHandle(const wchar_t* path);
    void closeReadHandle();
    bool hasReadHandle() const { return readHandle_.isOpen(); }
    const GString& readHandlePath() const { return readHandlePath_; }

    // Content for this file arrived in path; false, changing nothing, when url is not the file's URL.
    bool deliver(const wchar_t* url, const wchar_t* contentType, int64_t lastModifiedSeconds, const wchar_t* path);
    // The content for url cannot be had (status: the page's HTTP-like status): the load fails with the
    // status as its error. False, changing nothing, when url is not the file's URL.
    bool failDelivery(const wchar_t* url, int32_t status);

    // Name resolution.
    int32_t setUrl(const wchar_t* text);
    int32_t setBaseUrl(const wchar_t* text);
    int32_t setRemoteUrl(const wchar_t* text);
    int32_t setLocalPath(const wchar_t* path, int32_t kind, bool split);
    const GString& getBaseUrl() const;
    bool getBaseLocation(GBaseUrl& record) const;
    const GString& getUrl() const;

    // Local copies, URL files and archives.
    int32_t classifyName(const wchar_t* name);
    // Decompresses or extracts source into a copy of its own. The decision and the result are made under
    // the file's lock, the unpacking without it: the caller must not hold the lock.
    int32_t makeLocalCopy(const wchar_t* source, GString& contentNameOut, int32_t& kindOut, int32_t& typeOut);
    int32_t openArchiveIndex(int32_t type);
    int32_t deleteLocalCopy();

    // Whether this file may open path: an allowed root, or a copy or archive folder the file made itself.
    bool mayOpen(const wchar_t* path) const;
    // Whether its session's page serves file: URLs, which then stay URLs and are asked of the page.
    bool pageServesFileUrls() const;
    // Sniffs the content name's first 40 bytes when the type is still unknown.
    void sniffContentType();

    // The type-code rules for a MIME type, from its code and the name-derived code nameType.
    // On load: unknown keeps nameType; gzip and text/ prefer nameType; any other known code replaces it.
    static int32_t fileTypeForMimeOnLoad(const wchar_t* mime, int32_t nameType);
    // On delivery: only a code from 1 to 88 that is not gzip and not text/ replaces nameType.
    static int32_t fileTypeForMimeOnDelivery(const wchar_t* mime, int32_t nameType);

    // Members, in the order other parts of the loader read them. Change them under the file's lock.
    int32_t loadState = kLoadStateInitial;
    GString url;
    GString scheme;
    uint8_t local = 1;
    GString remoteBaseUrl;
    GString fragment;
    GString detectionExtension;
    GString localPath;
    uint8_t localCopyValid = 0;
    GString localBaseDirectory;
    GString contentName;
    uint8_t archive = 0;
    GString archiveFolder;
    GString cacheFileName;
    int32_t type = 0;
    int32_t localCopyKind = kLocalCopyNone;
    int32_t previousLocalCopyKind = kLocalCopyNone;
    uint32_t flags = kFileReportErrors;
    uint8_t compressed = 0;
    int64_t size = 0;
    GString title;
    GString referrerUrl;
    GString requesterType;
    GString responseHeaders;
    int32_t httpStatus = 0;
    int64_t contentLength = 0;
    GString contentType;
    int64_t lastModified = 0;
    int64_t expires = 0;
    int64_t notOlderThan = 0;
    int64_t cacheFileTime = 0;
    int64_t lastCheck = 0;
    IUnknown* systemDownloadCaller = nullptr;
    IUnknown* bindingCallback = nullptr;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    GFile* parentFile = nullptr;
    std::atomic<int32_t> finishedSegments{0};
    uint8_t deferred = 0;
    uint8_t queued = 0;
    // Set while a thread downloads the content (GDownload), so no second download of the file starts.
    uint8_t downloading = 0;
    // Set while a thread unpacks the content into its local copy (makeLocalCopy), which it does without
    // the file's lock; a second unpacking of the file waits for it.
    uint8_t unpacking = 0;
    std::atomic<int32_t> waiting{0};
    // Set (under the lock) by an open that waits for the file itself: the file is listed before the page is
    // asked for it, so that the page's answer finds it however soon it comes.
    bool listedWhenAsked = false;
    int32_t lastResult = 0;
    std::atomic<int32_t> cancelled{0};
    std::atomic<uint32_t> progress{0};
    std::atomic<uint32_t> progressMaximum{0};
    GString statusText;
    uint32_t fileError = 0;
    GString fileErrorText;
    // The content name lies outside the allowed folders (fileError is then access denied).
    uint8_t outsideAllowedFolders = 0;

    // The observer of download progress, and the binding of a running download.
    IProgressObserver* progressObserver() const { return progressObserver_; }
    IUnknown* binding() const { return binding_; }
    // Releases the current binding and holds the new one (set by the download side).
    void setBinding(IUnknown* binding);

protected:
    ~GFile() override;

private:
    friend class GFileList;
    // Under the lock: setUrl's resolution of text against the base.
    int32_t assignUrl(const wchar_t* text);
    // Under the lock: deliver's steps before the final load step; the last result.
    int32_t takeDelivery(const wchar_t* contentType, int64_t lastModifiedSeconds, const wchar_t* path);
    // Under the lock: where makeLocalCopy unpacks source to and of which kind; 1 when it unpacks, 0 when no
    // copy is needed (typeOut may be set from the content), -1 when source or the target is refused.
    int32_t planLocalCopy(const GString& source, GString& path, int32_t& kind, bool& isArchive, int32_t& typeOut);
    void rememberOwnCopy(const GString& path);
    void reportStreamError(HRESULT hr, const wchar_t* format);
    // Opens a data: URL's bytes; a URL it cannot serve is reported in one line.
    HRESULT openDataUrl(IStream** source);

    std::atomic<int32_t> refCount_{0};
    std::atomic<bool> wanted_{false};
    std::atomic<int32_t> requesters_{0};
    // Its place in the lock order: base/LockOrder.h.
    mutable GCriticalSection lock_;
    PosixFile readHandle_;
    GString readHandlePath_;
    GReporter* reporter_ = nullptr;
    std::shared_ptr<GSessionHandle> sessionHandle_;
    std::shared_ptr<GFileRequestCount> requestCount_;
    std::shared_ptr<GFileList> fileList_;
    // The file's neighbours among the listed files of its list key, and that key: the URL it was listed
    // with, or set since; under the list's lock.
    GFile* next_ = nullptr;
    GFile* previous_ = nullptr;
    GString listKey_;
    bool inList_ = false;
    // The list whose pending count holds this file's queued load.
    std::shared_ptr<GFileList> queuedIn_;
    GResourceManager* resourceManager_ = nullptr;
    GFileOwnerContext* ownerContext_ = nullptr;
    IProgressObserver* progressObserver_ = nullptr;
    IUnknown* binding_ = nullptr;
    // Temporary copies and extracted folders this file made; it may open them whatever the roots.
    std::vector<GString> ownCopies_;
};

// A counted reference to a file.
class GFileHolder {
public:
    GFileHolder() = default;
    explicit GFileHolder(GFile* file) : file_(file)
    {
        if (file_)
            file_->AddRef();
    }
    GFileHolder(const GFileHolder& other) : GFileHolder(other.file_) {}
    GFileHolder(GFileHolder&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
    ~GFileHolder() { reset(); }

    GFileHolder& operator=(GFileHolder other) noexcept
    {
        std::swap(file_, other.file_);
        return *this;
    }

    void reset()
    {
        if (file_)
            file_->release();
        file_ = nullptr;
    }

    // Takes over a reference the caller already holds; detach hands it back.
    static GFileHolder adopt(GFile* file)
    {
        GFileHolder holder;
        holder.file_ = file;
        return holder;
    }
    GFile* detach()
    {
        GFile* file = file_;
        file_ = nullptr;
        return file;
    }

    GFile* get() const { return file_; }
    GFile* operator->() const { return file_; }
    GFile& operator*() const { return *file_; }
    explicit operator bool() const { return file_ != nullptr; }

private:
    GFile* file_ = nullptr;
};

// Reads a URL file ("url", "file", "title", ... lines) into file. 1 when a "url" or "file" line was used,
// else -1 (also when the file cannot be opened).
int32_t readUrlFile(GFile& file, const wchar_t* path);

// out = folder + pattern; when that exists and pattern holds '*', out = folder + the first matching name
// (ASCII letters match either case, as on the systems the worlds come from). True when something matched.
bool findFileInFolder(const wchar_t* pattern, const wchar_t* folder, GString& out);

// Deletes path for the temporary kinds 4 to 7: 2 for a cache file, 1 for another copy, 0 when nothing was
// deleted or for other kinds.
int32_t deleteTempFileOfKind(int32_t kind, const wchar_t* path);

// Reads a whole file into a new buffer of its size plus a 0 byte. E_FAIL when it cannot be opened or
// reads short, E_OUTOFMEMORY without memory.
HRESULT readWholeFile(const wchar_t* path, std::unique_ptr<uint8_t[]>& buffer, int64_t& count);

// The MD5 digest of bytes into out, or, for a null out, into a 16-byte buffer of the calling thread.
uint8_t* md5OfBuffer(const uint8_t* bytes, uint32_t count, uint8_t* out);
