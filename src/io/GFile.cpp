#include "io/GFile.h"

#include <chrono>
#include <climits>
#include <filesystem>

#include "io/FileCache.h"
#include "io/GBufferedInputStream.h"
#include "io/GFileFunctions.h"
#include "io/GFileType.h"
#include "io/GHttpStream.h"
#include "io/GLoadSequence.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GStreamOpen.h"
#include "io/GUrl.h"
#include "platform/win32/CodePage.h"

RT_DEFINE_TYPE(GFile, RTRoot)

const IID IID_IBindStatusCallback = {0x79eac9c1, 0xbaf9, 0x11ce, {0x8c, 0x82, 0x00, 0xaa, 0x00, 0x4b, 0xa9, 0x0b}};
const IID IID_IHttpNegotiate = {0x79eac9d2, 0xbaf9, 0x11ce, {0x8c, 0x82, 0x00, 0xaa, 0x00, 0x4b, 0xa9, 0x0b}};
const IID IID_IProgress = {0x5d3c1a40, 0x7e21, 0x4b8e, {0x9a, 0x51, 0x2c, 0x6f, 0x11, 0xd0, 0x43, 0x8e}};

namespace {

using gfile::nativePath;

namespace fs = std::filesystem;


GCriticalSection gRootsLock;
// Resolved when added, so that a check walks the file system for its own path only.
std::vector<fs::path>& extraRoots()
{
    static std::vector<fs::path> roots;
    return roots;
}

int32_t lastSeparator(const GString& text)
{
    return std::max(text.reverseFindChar(L'/'), text.reverseFindChar(L'\\'));
}

// The path with "..", "." and symbolic links resolved, as far as it exists.
fs::path resolvedPath(const wchar_t* path)
{
    if (!path || !*path)
        return {};
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(nativePath(path)), ec);
    if (ec)
        return {};
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

// True when path is root or lies below it, comparing whole names.
bool liesBelow(const fs::path& root, const fs::path& path)
{
    if (root.empty() || path.empty())
        return false;
    auto r = root.begin();
    auto p = path.begin();
    while (r != root.end()) {
        if (r->empty()) {  // a trailing separator
            ++r;
            continue;
        }
        if (p == path.end() || *r != *p)
            return false;
        ++r;
        ++p;
    }
    return true;
}

bool liesBelowText(const GString& root, const fs::path& path)
{
    return !root.isEmpty() && liesBelow(resolvedPath(root.text()), path);
}

// A process-wide folder (the install folder, the cache) resolved again only when its text changes.
struct ResolvedFolder {
    std::wstring text;
    fs::path resolved;
};

fs::path resolvedFolder(const GString& folder, ResolvedFolder& memo)
{
    GCriticalSectionLock lock(gRootsLock);
    if (folder.isEmpty())
        return {};
    if (memo.resolved.empty() || memo.text != folder.text()) {
        memo.text = folder.text();
        memo.resolved = resolvedPath(folder.text());
    }
    return memo.resolved;
}

fs::path resolvedInstallFolder()
{
    static ResolvedFolder memo;
    return resolvedFolder(installFolder(), memo);
}

fs::path resolvedCacheFolder()
{
    static ResolvedFolder memo;
    return resolvedFolder(FileCache::cacheFolder(), memo);
}

// Whether an already resolved path lies below the install folder, the cache or an added root.
bool liesBelowAllowedResolved(const fs::path& resolved)
{
    if (resolved.empty())
        return false;
    if (liesBelow(resolvedInstallFolder(), resolved))
        return true;
    GCriticalSectionLock lock(gRootsLock);
    for (const fs::path& root : extraRoots()) {
        if (liesBelow(root, resolved))
            return true;
    }
    return false;
}

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

}  // namespace


void addAllowedLocalRoot(const wchar_t* folder)
{
    if (!folder || !*folder)
        return;
    fs::path resolved = resolvedPath(folder);
    if (resolved.empty())
        return;
    GCriticalSectionLock lock(gRootsLock);
    extraRoots().push_back(std::move(resolved));
}

void resetAllowedLocalRoots()
{
    GCriticalSectionLock lock(gRootsLock);
    extraRoots().clear();
}

bool liesBelowAllowedRoot(const wchar_t* path)
{
    const fs::path resolved = resolvedPath(path);
    return liesBelow(resolvedCacheFolder(), resolved) || liesBelowAllowedResolved(resolved);
}

bool mayOpenLocalPath(const wchar_t* path, const GString& sessionFolder)
{
    // The path and each root are resolved once: resolving walks the file system.
    const fs::path resolved = resolvedPath(path);
    if (resolved.empty())
        return false;
    const fs::path cacheRoot = resolvedCacheFolder();
    if (!liesBelow(cacheRoot, resolved))
        return liesBelowAllowedResolved(resolved);
    // A folder of the cache whose name begins with '~' holds one session's files: open to that session only.
    const fs::path inside = resolved.lexically_relative(cacheRoot);
    const bool sessionFiles = !inside.empty() && inside.begin()->native().starts_with('~');
    return !sessionFiles || liesBelowText(sessionFolder, resolved);
}

int64_t currentTimestamp()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

GFile::GFile() = default;

GFile::~GFile()
{
    {
        GCriticalSectionLock hold(lock_);
        closeReadHandle();
    }
    // A system download may leave its copy directly in the temporary folder; nobody else deletes it.
    GString temp;
    if (flags != 0 && !cacheFileName.isEmpty() && getTempPath(temp) &&
        wideStartsWith(cacheFileName.text(), temp.text()) && lastSeparator(cacheFileName) == temp.length() - 1)
        removeFile(cacheFileName.text());
    setBinding(nullptr);
    if (resourceManager_)
        resourceManager_->release();
    resourceManager_ = nullptr;
    {
        // Locks are always taken file first, then list: a thread that holds a file's lock may drop the
        // last reference to another file.
        GCriticalSectionLock hold(lock_);
        if (inList_) {
            GCriticalSectionLock listHold(fileList_->lock_);
            fileList_->unlink(*this);
            inList_ = false;
        }
    }
    GFile::cancel();
    if (progressObserver_)
        progressObserver_->Release();
    progressObserver_ = nullptr;
}

HRESULT GFile::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
        *object = static_cast<IBindStatusCallback*>(this);
    } else if (iid == IID_IHttpNegotiate) {
        *object = static_cast<IHttpNegotiate*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

bool GFile::tryAddRef()
{
    int32_t count = refCount_.load();
    while (count > 0) {
        if (refCount_.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

uint32_t GFile::AddRef() { return static_cast<uint32_t>(refCount_.fetch_add(1) + 1); }

uint32_t GFile::Release() { return static_cast<uint32_t>(release()); }

int32_t GFile::release()
{
    const int32_t before = refCount_.fetch_sub(1);
    if (before - 1 <= 0) {
        delete this;
        return 0;
    }
    return before;
}

HRESULT GFile::getProgress(float* fraction)
{
    if (!fraction)
        return E_POINTER;
    const uint32_t maximum = progressMaximum.load();
    *fraction = maximum ? static_cast<float>(progress.load()) / static_cast<float>(maximum) : 0.0f;
    return S_OK;
}

HRESULT GFile::getStatusText(BSTR* text)
{
    if (!text)
        return E_POINTER;
    GCriticalSectionLock hold(lock_);
    *text = SysAllocString(statusText.text());
    return S_OK;
}

HRESULT GFile::setObserver(IProgressObserver* observer)
{
    GCriticalSectionLock hold(lock_);
    if (observer == progressObserver_)
        return S_OK;
    if (observer)
        observer->AddRef();
    if (progressObserver_)
        progressObserver_->Release();
    progressObserver_ = observer;
    return S_OK;
}

void GFile::setBinding(IUnknown* binding)
{
    GCriticalSectionLock hold(lock_);
    if (binding == binding_)
        return;
    if (binding)
        binding->AddRef();
    if (binding_)
        binding_->Release();
    binding_ = binding;
}

bool GFile::sameFileAs(GFile* other)
{
    if (!other || (flags & kFileNeverShared))
        return false;
    GCriticalSectionLock hold(lock_);
    return url.equals(other->url) && isOfType(other->getType());
}

bool GFile::isRemoteScheme(const wchar_t* text)
{
    return wideEquals(text, L"http") || wideEquals(text, L"https") || wideEquals(text, L"ftp");
}

int32_t GFile::load()
{
    return loadFile(*this);
}

int32_t GFile::completeLoad(int32_t result)
{
    return completeFileLoad(*this, result);
}

int32_t GFile::readContent() { return load(); }

int32_t GFile::deviceLost(int32_t) { return 0; }
int32_t GFile::deviceReset(int32_t) { return 0; }
int32_t GFile::releaseDeviceObjects(int32_t) { return 0; }

int32_t GFile::resultTaken(int32_t result) { return result; }

void GFile::dropRequester()
{
    if (requesters_.fetch_sub(1) == 1)
        wanted_.store(false);
}

int32_t GFile::cancel()
{
    GCriticalSectionLock hold(lock_);
    wanted_.store(false);
    cancelled.store(1);
    reporter_ = nullptr;
    return 0;
}

void GFile::setLoadState(int32_t state)
{
    GCriticalSectionLock hold(lock_);
    loadState = state;
}

void GFile::setReporter(GReporter* reporter)
{
    GCriticalSectionLock hold(lock_);
    reporter_ = reporter;
}

void GFile::setOwner(GFileOwnerContext* context)
{
    GCriticalSectionLock hold(lock_);
    ownerContext_ = context;
}

void GFile::setResourceManager(GResourceManager* manager)
{
    GCriticalSectionLock hold(lock_);
    if (manager == resourceManager_)
        return;
    if (resourceManager_)
        resourceManager_->release();
    resourceManager_ = manager;
    if (resourceManager_)
        resourceManager_->addRef();
}

void GFile::setRequester(const wchar_t* referrer, const wchar_t* requester)
{
    GCriticalSectionLock hold(lock_);
    referrerUrl = referrer;
    requesterType = requester;
}

void GFile::setRequestHook(GFileRequestHook hook, void* context)
{
    setSessionHandle(hook ? std::make_shared<GSessionHandle>(hook, context) : nullptr);
}

void GFile::setSessionHandle(std::shared_ptr<GSessionHandle> handle)
{
    GCriticalSectionLock hold(lock_);
    sessionHandle_ = std::move(handle);
}

std::shared_ptr<GSessionHandle> GFile::sessionHandle() const
{
    GCriticalSectionLock hold(lock_);
    return sessionHandle_;
}

void GFile::setRequestCount(std::shared_ptr<GFileRequestCount> count)
{
    GCriticalSectionLock hold(lock_);
    requestCount_ = std::move(count);
}

std::shared_ptr<GFileRequestCount> GFile::requestCount() const
{
    GCriticalSectionLock hold(lock_);
    return requestCount_;
}

bool GFile::pageServesFileUrls() const
{
    GCriticalSectionLock hold(lock_);
    return sessionHandle_ && sessionHandle_->pageFileUrls();
}

void GFile::setFileList(std::shared_ptr<GFileList> list)
{
    GCriticalSectionLock hold(lock_);
    // A listed file stays with the list it is linked into.
    if (!inList_)
        fileList_ = std::move(list);
}

std::shared_ptr<GFileList> GFile::fileList() const
{
    GCriticalSectionLock hold(lock_);
    return fileList_;
}

void GFile::addToFileList()
{
    GCriticalSectionLock hold(lock_);
    // Linking a file twice would corrupt the list.
    if (inList_ || !fileList_)
        return;
    GCriticalSectionLock listHold(fileList_->lock_);
    inList_ = true;
    listKey_ = url;
    fileList_->link(*this);
}

bool GFile::markQueued()
{
    GCriticalSectionLock hold(lock_);
    if (queued)
        return false;
    queued = 1;
    queuedIn_ = fileList_;
    if (queuedIn_)
        queuedIn_->pendingLoads_.fetch_add(1);
    return true;
}

bool GFile::clearQueued()
{
    GCriticalSectionLock hold(lock_);
    if (!queued)
        return false;
    queued = 0;
    if (queuedIn_)
        queuedIn_->pendingLoads_.fetch_sub(1);
    queuedIn_.reset();
    return true;
}

void GFileList::link(GFile& file)
{
    GFile*& first = firstByUrl_[file.listKey_];
    if (!first) {
        first = &file;
        return;
    }
    file.previous_ = first;
    file.next_ = first->next_;
    if (file.next_)
        file.next_->previous_ = &file;
    first->next_ = &file;
}

void GFileList::unlink(GFile& file)
{
    if (file.previous_) {
        file.previous_->next_ = file.next_;
    } else {
        const auto found = firstByUrl_.find(file.listKey_);
        if (file.next_)
            found->second = file.next_;
        else
            firstByUrl_.erase(found);
    }
    if (file.next_)
        file.next_->previous_ = file.previous_;
    file.next_ = file.previous_ = nullptr;
}

void GFileList::holdChain(GFile* first, std::vector<GFileHolder>& files)
{
    for (GFile* listed = first; listed; listed = listed->nextFile()) {
        // A file whose count reached 0 is being destroyed and waits for the list lock to unlink itself.
        if (listed->tryAddRef())
            files.push_back(GFileHolder::adopt(listed));
    }
}

std::vector<GFileHolder> GFileList::heldFiles()
{
    std::vector<GFileHolder> files;
    GCriticalSectionLock hold(lock_);
    for (const auto& entry : firstByUrl_)
        holdChain(entry.second, files);
    return files;
}

std::vector<GFileHolder> GFileList::heldFiles(const GString& url)
{
    std::vector<GFileHolder> files;
    GCriticalSectionLock hold(lock_);
    if (const auto found = firstByUrl_.find(url); found != firstByUrl_.end())
        holdChain(found->second, files);
    return files;
}

GFile* GFileList::first(const GString& url)
{
    GCriticalSectionLock hold(lock_);
    const auto found = firstByUrl_.find(url);
    return found != firstByUrl_.end() ? found->second : nullptr;
}

GFile* GFileList::findShared(GFile& candidate)
{
    candidate.lock();
    const GString url = candidate.url;
    candidate.unlock();
    // No file lock may be taken under the list lock (files are locked first, then the list), so the
    // files are held under it and compared after it.
    for (GFileHolder& listed : heldFiles(url)) {
        if (listed.get() != &candidate && listed->sameFileAs(&candidate))
            return listed.detach();
    }
    return nullptr;
}

GSessionHandle::GSessionHandle(GFileRequestHook hook, void* context, const GString& uploadFolder,
                               bool pageFileUrls)
    : hook_(hook), context_(context), uploadFolder_(uploadFolder), pageFileUrls_(pageFileUrls)
{
}

bool GSessionHandle::request(const wchar_t* url)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (!hook_)
        return false;
    hook_(context_, url);
    return true;
}

void GSessionHandle::revoke()
{
    const std::lock_guard<std::mutex> hold(lock_);
    hook_ = nullptr;
    context_ = nullptr;
}

GFileRequestHook GSessionHandle::hook() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return hook_;
}

bool GFile::openReadHandle(const wchar_t* path)
{
    GCriticalSectionLock hold(lock_);
    if (readHandle_.isOpen() && !readHandlePath_.equalsText(path))
        closeReadHandle();
    if (!readHandle_.isOpen() && path && *path && mayOpen(path) && readHandle_.openRead(nativePath(path)))
        readHandlePath_ = path;
    return readHandle_.isOpen();
}

void GFile::closeReadHandle()
{
    GCriticalSectionLock hold(lock_);
    readHandle_.close();
    readHandlePath_.clear();
}

void GFile::rememberOwnCopy(const GString& path)
{
    GCriticalSectionLock hold(lock_);
    for (const GString& copy : ownCopies_) {
        if (copy.equals(path))
            return;
    }
    ownCopies_.push_back(path);
}

bool GFile::mayOpen(const wchar_t* path) const
{
    const std::shared_ptr<GSessionHandle> session = sessionHandle();
    if (mayOpenLocalPath(path, session ? session->uploadFolder() : GString()))
        return true;
    const fs::path resolved = resolvedPath(path);
    GCriticalSectionLock hold(lock_);
    for (const GString& copy : ownCopies_) {
        if (liesBelowText(copy, resolved))
            return true;
    }
    return false;
}

int32_t GFile::fileTypeForMimeOnLoad(const wchar_t* mime, int32_t nameType)
{
    const int32_t t = fileTypeFromMime(mime);
    if (t == 0)
        return nameType;
    if (t == fileTypeCode(GFileType::Gzip) || wideStartsWith(mime, L"text/"))
        return nameType ? nameType : t;
    return t;
}

int32_t GFile::fileTypeForMimeOnDelivery(const wchar_t* mime, int32_t nameType)
{
    const int32_t t = fileTypeFromMime(mime);
    if (t != 0 && t != fileTypeCode(GFileType::Gzip) && !wideStartsWith(mime, L"text/") && t <= 88)
        return t;
    return nameType ? nameType : t;
}

bool GFile::acceptsMimeType(const wchar_t* mime)
{
    GCriticalSectionLock hold(lock_);
    if (!wideEquals(mime, L"*/*")) {
        const int32_t t = fileTypeFromMime(mime);
        if (t != 0 && t != fileTypeCode(GFileType::Gzip) && t <= 88 && !contentType.equalsText(L"text/plain"))
            type = t;
        else if (type == 0)
            type = t;
    }
    return type >= 1 && type != fileTypeCode(GFileType::Html);
}

void GFile::sniffContentType()
{
    GCriticalSectionLock hold(lock_);
    if (type != 0 || contentName.isEmpty() || !mayOpen(contentName.text()))
        return;
    PosixFile file;
    if (!file.openRead(nativePath(contentName.text())))
        return;
    unsigned char bytes[40];
    if (file.read(bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes))
        return;
    const int32_t sniffed = sniffFileType(bytes, sizeof bytes);
    if (sniffed != 0)
        type = sniffed;
}

bool GFile::deliver(const wchar_t* deliveredUrl, const wchar_t* deliveredType, int64_t lastModifiedSeconds,
                    const wchar_t* path)
{
    int32_t result;
    {
        GCriticalSectionLock hold(lock_);
        if (!url.equalsText(deliveredUrl))
            return false;
        result = takeDelivery(deliveredType, lastModifiedSeconds, path);
    }
    // The final step (an archive's unpacking among it) locks the file only for its state.
    const int32_t completed = completeLoad(result);
    GResourceManager* manager;
    {
        GCriticalSectionLock hold(lock_);
        // A content check that fails after delivery must not pass for success.
        if (completed < 0) {
            lastResult = completed;
            loadState = kLoadStateFailed;
        }
        result = lastResult;
        manager = resourceManager_;
    }
    // Outside the file's lock: the manager's lock comes first.
    if (manager)
        manager->notifyLoaded(this, result);
    waiting.store(0);
    return true;
}

bool GFile::failDelivery(const wchar_t* failedUrl, int32_t status)
{
    {
        GCriticalSectionLock hold(lock_);
        if (!url.equalsText(failedUrl))
            return false;
        httpStatus = status;
        fileError = static_cast<uint32_t>(status);
        fileErrorText.format(L"%d", static_cast<int>(status));
        lastResult = kLoadResultFailed;
        loadState = kLoadStateFailed;
    }
    waiting.store(0);
    return true;
}

int32_t GFile::takeDelivery(const wchar_t* deliveredType, int64_t lastModifiedSeconds, const wchar_t* path)
{
    lastModified = lastModifiedSeconds > 0 ? lastModifiedSeconds * 1000000 : 0;
    if (deliveredType && *deliveredType)
        contentType = deliveredType;
    lastCheck = currentTimestamp();

    setLocalPath(path, kLocalCopyCacheFile, false);
    if (!contentType.isEmpty())
        type = fileTypeForMimeOnDelivery(contentType.text(), type);
    if (type == 0)
        classifyName(localPath.text());
    if (type == 0)
        sniffContentType();

    lastResult = 0;
    local = 1;
    loadState = kLoadStateLoaded;
    openReadHandle(localPath.text());

    // A session's page content stays in the session's own folder, out of the shared cache.
    const bool sessionUpload = sessionHandle_ && !sessionHandle_->uploadFolder().isEmpty();
    if (!(flags & kFileNotCacheable) && !sessionUpload) {
        GString cachePath;
        if (FileCache::store(url.text(), localPath.text(), lastModified, cachePath)) {
            setLocalPath(cachePath.text(), kLocalCopyCacheFile, false);
            closeReadHandle();
        }
    }

    return lastResult;
}

void GFile::reportStreamError(HRESULT hr, const wchar_t* format)
{
    // Streams are opened outside the lock while a parse runs; cancel may take the reporter meanwhile.
    GCriticalSectionLock hold(lock_);
    if (!(flags & kFileReportErrors) || !reporter_)
        return;
    GString text;
    formatMessageText(static_cast<uint32_t>(hr), text, true);
    // The page knows the URL, never the service's copy of it.
    const GString& name = getUrl().isEmpty() ? localPath : getUrl();
    reportError(reporter_, format, text.text(), static_cast<uint32_t>(hr), shownUrl(name).text());
}

HRESULT GFile::openDataUrl(IStream** source)
{
    const GDataUrlParts parts = dataUrlParts(url);
    const wchar_t* problem = parts.problem;
    if (problem == nullptr) {
        HRESULT made = S_OK;
        const wchar_t* data = url.text() + parts.dataStart;
        auto* decoded = new GBase64DecodeBufferStream(data, wideLength(data), &made, parts.base64);
        if (SUCCEEDED(made)) {
            *source = decoded;
            return S_OK;
        }
        decoded->Release();
        problem = parts.base64 ? L"has base64 data that does not decode" : L"has data that do not fit in memory";
    }
    GCriticalSectionLock hold(lock_);
    if ((flags & kFileReportErrors) && reporter_)
        reportError(reporter_, L"data: URL with media type %s %s: %s", parts.mediaType.text(), problem,
                    shownUrl(url).text());
    return E_FAIL;
}

HRESULT GFile::openStreamOn(IStream* stream, GBufferedInputStream** out, uint32_t* openFlags, int32_t* openType)
{
    if (!stream)
        return E_POINTER;
    int32_t sniffed = 0;
    const HRESULT hr = openSourceStream(stream, out, openFlags, openType ? openType : &sniffed);
    if (FAILED(hr))
        reportStreamError(hr, L"Stream open error : %s (0x%8.8X) for %s");
    return hr;
}

HRESULT GFile::openStream(GBufferedInputStream** out, uint32_t* openFlags, int32_t* openType)
{
    if (ownerContext_ && contentLength != 0) {
        const int32_t limit = ownerContext_->largestContentKilobytes();
        if (static_cast<int64_t>(limit) < static_cast<int64_t>(contentLength / 1024))
            return E_FAIL;
    }
    int32_t sniffed = 0;
    if (!openType)
        openType = &sniffed;

    HRESULT hr;
    if (((flags & kFileNoContent) || contentName.isEmpty()) && !localCopyValid) {
        IStream* source = nullptr;
        if (wideStartsWith(url.text(), L"data:")) {
            if (FAILED(openDataUrl(&source)))
                return E_FAIL;
        } else {
            GUriStreamResponse response;
            GString errorText;
            hr = openUriStreamForFile(*this, &source, response, errorText);
            if (FAILED(hr)) {
                if (source)
                    source->Release();
                if ((flags & kFileReportErrors) && reporter_ && !errorText.isEmpty())
                    reportError(reporter_, L"%s", errorText.text());
                return hr;
            }
            if (response.hasResponse) {
                GCriticalSectionLock hold(lock_);
                contentType = GString(codePageToWide(CP_ACP, response.contentType.text()).c_str());
                const int32_t mimeType = fileTypeFromMime(contentType.text());
                if (mimeType != 0)
                    type = mimeType;
                contentLength = response.contentLength;
                lastModified = response.lastModified;
            }
        }
        hr = openSourceStream(source, out, openFlags, openType);
        if (source) {
            if (openFlags && !wideStartsWith(url.text(), L"data:"))
                *openFlags |= 0x4;  // read from the network
            source->Release();
        }
    } else if (!mayOpen(contentName.text())) {
        GCriticalSectionLock hold(lock_);
        fileError = ERROR_ACCESS_DENIED;
        formatMessageText(fileError, fileErrorText, true);
        hr = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    } else {
        hr = openLocalStream(contentName.text(), out, openFlags, openType);
    }
    if (FAILED(hr))
        reportStreamError(hr, L"Stream open error : %s (0x%X) for %s");
    return hr;
}

int32_t GFile::setUrl(const wchar_t* text)
{
    GCriticalSectionLock hold(lock_);
    const int32_t result = assignUrl(text);
    // A listed file moves to the files of its new URL, where the page's answer looks for it.
    if (inList_ && !listKey_.equals(url)) {
        GCriticalSectionLock listHold(fileList_->lock_);
        fileList_->unlink(*this);
        listKey_ = url;
        fileList_->link(*this);
    }
    return result;
}

int32_t GFile::assignUrl(const wchar_t* text)
{
    scheme.clear();
    title.clear();
    contentType.clear();
    responseHeaders.clear();
    size = -1;
    httpStatus = 0;
    cacheFileTime = 0;
    fragment.clear();
    loadState = kLoadStateUrlSet;

    const wchar_t* name = text ? text : L"";
    while (isBlank(*name))
        ++name;
    const GString& base = archive && !archiveFolder.isEmpty() ? archiveFolder
                          : !remoteBaseUrl.isEmpty()           ? remoteBaseUrl
                                                               : localBaseDirectory;
    GString resolved;
    resolveUrl(base.text(), name, resolved);

    if (wideStartsWithNoCase(resolved.text(), L"file:") && pageServesFileUrls())
        return setRemoteUrl(resolved.text());
    GString path;
    if (!localPathFromFileUrl(resolved.text(), path)) {
        if (isUrl(resolved.text()))
            return setRemoteUrl(resolved.text());
        path.takeOver(resolved);
    }
    url.clear();
    remoteBaseUrl.clear();
    local = 0;
    return setLocalPath(path.text(), kLocalCopyNamedFile, true);
}

int32_t GFile::setRemoteUrl(const wchar_t* text)
{
    GCriticalSectionLock hold(lock_);
    GString whole(text);
    if (wideStartsWith(whole.text(), L"url:"))
        whole = whole.mid(4);
    const int32_t hash = whole.reverseFindChar(L'#');
    GString address = hash >= 0 ? whole.substring(0, hash) : whole;
    GString cut = hash >= 0 ? whole.mid(hash + 1) : GString();

    GString path;
    int32_t kind = 0;
    const int32_t prefix = folderPrefixPath(address.text(), path, kind);
    if (prefix < 0) {
        loadState = kLoadStateFailed;
        return -1;
    }
    fragment.takeOver(cut);
    if (prefix > 0) {
        url.clear();
        remoteBaseUrl.clear();
        local = 1;
        setLocalPath(path.text(), kind, false);
        loadState = kLoadStateUrlSet;
        return 1;
    }

    url.takeOver(address);
    const int32_t separator = lastSeparator(url);
    remoteBaseUrl = separator >= 0 ? url.substring(0, separator + 1) : GString();
    if (isNeverCachedUrl(url.text()))
        flags |= kFileNotCacheable;
    GString name;
    GString cachePath;
    // A session's page sends its files into the session's folder: they are named there, and the shared
    // cache gets no folder for them.
    const GString sessionFolder = sessionHandle_ ? sessionHandle_->uploadFolder() : GString();
    if (!sessionFolder.isEmpty()) {
        FileCache::cacheFileForUrlIn(sessionFolder, url.text(), cachePath);
    } else if (cacheNameForUrl(url.text(), name)) {
        cachePath = cacheRootFolder();
        cachePath.appendString(name);
    }
    setLocalPath(cachePath.text(), kLocalCopyCacheFile, false);
    local = 0;
    loadState = kLoadStateUrlSet;
    return 1;
}

int32_t GFile::setLocalPath(const wchar_t* path, int32_t kind, bool split)
{
    GCriticalSectionLock hold(lock_);
    GString whole(path);
    if (split) {
        GString cut;
        splitLocalPath(whole.text(), localPath, cut);
        if (!cut.isEmpty())
            fragment.takeOver(cut);
    } else {
        localPath.takeOver(whole);
    }
    if (!archive)
        localBaseDirectory = ::localBaseDirectory(localPath.text());
    contentName = localPath;
    localCopyValid = 0;
    if (type == 0)
        type = fileTypeFromName(localPath.text());
    localCopyKind = previousLocalCopyKind = kind;
    if (kind == kLocalCopyCacheFile)
        cacheFileName = localPath;
    else
        cacheFileName.clear();
    return 1;
}

int32_t GFile::setBaseUrl(const wchar_t* text)
{
    GCriticalSectionLock hold(lock_);
    GString base(text);
    const int32_t query = base.findChar(L'?');
    if (query >= 0)
        base.truncate(query);
    const int32_t hash = base.reverseFindChar(L'#');
    if (hash >= 0)
        base.truncate(hash);
    if (!base.isEmpty()) {
        GString probe(base);
        if (!isDirectory(probe)) {
            const int32_t separator = lastSeparator(base);
            if (separator >= 0)
                base.truncate(separator + 1);
        }
    }
    GString directory;
    if (!pageServesFileUrls() && localDirectoryFromFileUrl(base.text(), directory)) {
        localBaseDirectory.takeOver(directory);
        remoteBaseUrl.clear();
    } else if (isUrl(base.text())) {
        remoteBaseUrl.takeOver(base);
        localBaseDirectory.clear();
    } else {
        localBaseDirectory.takeOver(base);
        remoteBaseUrl.clear();
    }
    return 1;
}

const GString& GFile::getBaseUrl() const { return remoteBaseUrl.isEmpty() ? localBaseDirectory : remoteBaseUrl; }

bool GFile::getBaseLocation(GBaseUrl& record) const
{
    GCriticalSectionLock hold(lock_);
    if (!remoteBaseUrl.isEmpty()) {
        record.base = remoteBaseUrl;
        record.local = 0;
    } else {
        record.base = localBaseDirectory;
        record.local = 1;
    }
    record.archive = archive;
    record.archiveFolder = archiveFolder;
    return true;
}

const GString& GFile::getUrl() const { return url.isEmpty() ? localPath : url; }
