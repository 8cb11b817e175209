#include "io/GFileRef.h"

#include "io/FileCache.h"
#include "io/GFileFunctions.h"
#include "io/GFileRequestCount.h"
#include "io/GFileType.h"
#include "io/GLoadSequence.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"

#include <vector>

namespace {

// Settings every file of a world inherits from its template (the session's handle, the browser's file
// list, the owner's limits).
void copyTemplateSettings(GFile& file, GFile* templateFile, bool withTime)
{
    if (!templateFile || templateFile == &file)
        return;
    templateFile->lock();
    GReporter* reporter = templateFile->reporter();
    GFileOwnerContext* owner = templateFile->owner();
    std::shared_ptr<GSessionHandle> session = templateFile->sessionHandle();
    std::shared_ptr<GFileList> list = templateFile->fileList();
    std::shared_ptr<GFileRequestCount> count = templateFile->requestCount();
    IUnknown* caller = templateFile->systemDownloadCaller;
    IUnknown* binding = templateFile->bindingCallback;
    const int64_t notOlderThan = templateFile->notOlderThan;
    templateFile->unlock();

    if (reporter)
        file.setReporter(reporter);
    file.setOwner(owner);
    file.setSessionHandle(std::move(session));
    file.setFileList(std::move(list));
    file.setRequestCount(std::move(count));
    file.lock();
    file.systemDownloadCaller = caller;
    file.bindingCallback = binding;
    if (withTime)
        file.notOlderThan = notOlderThan;
    file.unlock();
}

bool isAlwaysFreshRequester(const GString& type)
{
    return type.equalsText(L"Inline") || type.equalsText(L"EXTERNPROTO");
}

bool isArchiveType(int32_t type) { return type == fileTypeCode(GFileType::Zip) || type == fileTypeCode(GFileType::Kmz); }

}  // namespace

GFileRef::~GFileRef()
{
    GCriticalSectionLock hold(lock_);
    GFileHolder dropped;
    swapFile(GFileHolder(), dropped);
    dropped.reset();
    if (localCopyKind_ == kLocalCopyTempFile && !contentName_.isEmpty())
        removeFile(contentName_.text());
    if (attachment_)
        attachment_->release();
    attachment_ = nullptr;
}

void GFileRef::release()
{
    GFileHolder dropped;
    GCriticalSectionLock hold(lock_);
    swapFile(GFileHolder(), dropped);
}

void GFileRef::swapFile(GFileHolder file, GFileHolder& dropped)
{
    if (file_)
        file_->dropRequester();
    dropped = std::move(file_);
    file_ = std::move(file);
    if (file_)
        file_->addRequester();
}

GFile* GFileRef::createFile() { return new GFile; }

int32_t GFileRef::getState() { return cachedState_.load(); }

HRESULT GFileRef::getProgress(float* fraction) { return file_ ? file_->getProgress(fraction) : E_POINTER; }

HRESULT GFileRef::getStatusText(BSTR* text) { return file_ ? file_->getStatusText(text) : E_POINTER; }

int32_t GFileRef::getLoadState()
{
    if (lock_.tryEnter()) {
        if (file_)
            cachedState_.store(updateState());
        lock_.leave();
    }
    return cachedState_.load();
}

int32_t GFileRef::updateState()
{
    GCriticalSectionLock hold(lock_);
    GFile* file = file_.get();
    if (!file)
        return 0;
    if (file->waiting.load() != 0)
        return kLoadStateRequested;
    if (file->cancelled.load() != 0) {
        release();
        return kLoadStateCancelled;
    }
    // A file whose lock is held is being loaded; the frame must not wait for it.
    if (!file->tryLock())
        return cachedState_.load();
    const int32_t state = file->loadState;
    if (state != cachedState_.load() && state > kLoadStateRequested)
        copyFromFile(*file);
    file->unlock();
    return state;
}

void GFileRef::copyFromFile(GFile& file)
{
    file.lock();
    contentName_ = file.contentName;
    type_ = file.type;
    localCopyKind_ = file.localCopyKind;
    expires_ = file.expires;
    url_ = file.getUrl();
    file.getBaseLocation(baseLocationCopy_);
    file.unlock();
}

const GString& GFileRef::getTypeName() const { return file_ ? file_->contentName : contentName_; }

int32_t GFileRef::getFileType() const { return file_ ? file_->type : type_; }

const GString& GFileRef::getBaseUrl() const
{
    if (!file_)
        return baseLocationCopy_.effectiveBase();
    if (file_->archive)
        return file_->archiveFolder;
    return file_->remoteBaseUrl.isEmpty() ? file_->localBaseDirectory : file_->remoteBaseUrl;
}

const GString& GFileRef::getUrl() const { return file_ ? file_->getUrl() : url_; }

const GBaseUrl& GFileRef::getBaseLocation()
{
    if (file_)
        file_->getBaseLocation(baseLocation_);
    return baseLocation_;
}

void GFileRef::setFile(GFile* file)
{
    GFileHolder dropped;
    GCriticalSectionLock hold(lock_);
    if (file_.get() == file)
        return;
    swapFile(GFileHolder(file), dropped);
}

void GFileRef::setAttachment(GFileRefAttachment* attachment)
{
    GCriticalSectionLock hold(lock_);
    if (attachment)
        attachment->addRef();
    if (attachment_)
        attachment_->release();
    attachment_ = attachment;
}

void GFileRef::releaseAttachment()
{
    GCriticalSectionLock hold(lock_);
    if (attachment_)
        attachment_->release();
    attachment_ = nullptr;
}

GFileHolder GFileRef::startFile(int32_t contextValue, uint32_t flags, GFile* templateFile, bool withTime,
                                GReporter* reporter)
{
    contextValue_ = contextValue;
    release();
    {
        GCriticalSectionLock hold(lock_);
        refusedPath_.clear();
        overFileLimit_.store(false);
    }
    GFileHolder created(createFile());
    created->lock();
    created->flags = flags;
    created->unlock();
    copyTemplateSettings(*created, templateFile, withTime);
    if (reporter)
        created->setReporter(reporter);
    return created;
}

bool GFileRef::countRequest(GFile& file, GReporter* reporter)
{
    const std::shared_ptr<GFileRequestCount> count = counted_ ? file.requestCount() : nullptr;
    if (!count)
        return true;
    file.lock();
    const GString url = file.url.isEmpty() ? file.localPath : file.url;
    file.unlock();
    if (url.isEmpty() || count->countRequest(url, reporter != nullptr ? reporter : file.reporter()))
        return true;
    release();
    overFileLimit_.store(true);
    cachedState_.store(kLoadStateFailed);
    return false;
}

int32_t GFileRef::open(const wchar_t* base, const wchar_t* url, const wchar_t* referrer,
                       const wchar_t* requesterType, uint32_t flags, int32_t contextValue, GReporter* reporter,
                       GFile* templateFile, int64_t notOlderThan)
{
    if (!url || !*url) {
        cachedState_.store(kLoadStateInitial);
        return kLoadStateInitial;
    }
    // Only the loads of this browser hold it back: the file list it takes from the template is the browser's.
    const std::shared_ptr<GFileList> list = templateFile ? templateFile->fileList() : nullptr;
    if (list && list->pendingBackgroundLoads() > kPendingLoadLimit && !(flags & kFileIgnoreLoadLimit)) {
        cachedState_.store(kLoadStateUrlSet);
        return kLoadStateUrlSet;
    }

    GFileHolder created = startFile(contextValue, flags, templateFile, true, reporter);
    GFile& file = *created.get();

    file.lock();
    const int64_t referenceTime = FileCache::referenceTime();
    if (isAlwaysFreshRequester(GString(requesterType))) {
        const int64_t time = std::max(referenceTime, notOlderThan);
        if (time > file.notOlderThan)
            file.notOlderThan = time;
    } else if (notOlderThan > 0 && notOlderThan > file.notOlderThan) {
        file.notOlderThan = notOlderThan;
    }
    if (expires_ > 0 && expires_ > file.notOlderThan)
        file.notOlderThan = expires_;
    file.unlock();

    file.setBaseUrl(base);
    file.setUrl(url);
    file.setRequester(referrer, requesterType);
    if (!countRequest(file, reporter))
        return kLoadStateFailed;
    file.lock();
    file.deferred = 1;
    const bool hasUrl = !file.url.isEmpty();
    file.unlock();

    // The new file took the template's list: the one searched for a file to share.
    if (hasUrl && list) {
        if (GFile* shared = list->findShared(file)) {
            GFileHolder dropped;
            {
                GCriticalSectionLock hold(lock_);
                swapFile(GFileHolder::adopt(shared), dropped);
            }
            copyFromFile(*shared);
            GCriticalSectionLock hold(lock_);
            cachedState_.store(updateState());
            return cachedState_.load();
        }
    }

    {
        GFileHolder dropped;
        GCriticalSectionLock hold(lock_);
        swapFile(created, dropped);
    }
    file.lock();
    file.listedWhenAsked = true;
    file.unlock();
    // The load sequence takes the lock itself and lets it go while it unpacks.
    const int32_t result = file.load();
    file.lock();
    if (result == kLoadResultLater) {
        file.getBaseLocation(baseLocationCopy_);
        file.unlock();
        cachedState_.store(kLoadStateRequested);
        file.addToFileList();
        return kLoadStateRequested;
    }
    if (isArchiveType(file.type))
        file.openArchiveIndex(file.type);
    const bool readable = (file.flags & kFileNoContent) ||
                          (!file.contentName.isEmpty() && isPlainFile(file.contentName.text()) &&
                           file.mayOpen(file.contentName.text()));
    const GString refused = file.outsideAllowedFolders ? file.getUrl() : GString();
    file.unlock();
    if (readable) {
        copyFromFile(file);
        cachedState_.store(kLoadStateLoaded);
    } else {
        release();
        GCriticalSectionLock hold(lock_);
        refusedPath_ = refused;
        cachedState_.store(kLoadStateUnreadable);
    }
    return cachedState_.load();
}

GString GFileRef::refusedPath() const
{
    GCriticalSectionLock hold(lock_);
    return refusedPath_;
}

int32_t GFileRef::openAsync(const GBaseUrl& base, const wchar_t* url, const wchar_t* referrer,
                            const wchar_t* requesterType, uint32_t flags, int32_t contextValue, GReporter* reporter,
                            GFile* templateFile, GString* fragment, GResourceManager* manager,
                            int64_t notOlderThan)
{
    if (fragment)
        fragment->clear();
    if (!url || !*url) {
        cachedState_.store(kLoadStateInitial);
        return kLoadStateInitial;
    }

    // startFile lets go of the old file before the open attaches a known one: a purge meanwhile must not
    // drop it.
    const GResourceManager::OpenHold hold(manager);
    GFileHolder created = startFile(contextValue, flags, templateFile, false, reporter);
    GFile& file = *created.get();
    file.setResourceManager(manager);

    file.lock();
    file.notOlderThan = notOlderThan > 0 ? notOlderThan : FileCache::referenceTime();
    file.unlock();

    file.setBaseUrl(base.base.text());
    file.lock();
    file.archive = base.archive;
    file.archiveFolder = base.archiveFolder;
    file.unlock();
    file.setUrl(url);
    file.setRequester(referrer, requesterType);
    file.lock();
    file.deferred = 1;
    if (fragment)
        *fragment = file.fragment;
    file.unlock();
    if (!countRequest(file, reporter))
        return kLoadStateFailed;
    setFile(&file);

    if (manager && !(flags & kFileNeverShared) && manager->attachKnownFile(*this)) {
        GCriticalSectionLock hold(lock_);
        cachedState_.store(updateState());
        return cachedState_.load();
    }

    copyFromFile(file);
    cachedState_.store(kLoadStateUrlSet);
    if (!manager)
        file.addToFileList();
    return kLoadStateUrlSet;
}

int32_t GFileRef::deleteLocalFile()
{
    GCriticalSectionLock hold(lock_);
    if (file_ && cachedState_.load() > kLoadStateRequested)
        return file_->deleteLocalCopy();
    return deleteTempFileOfKind(localCopyKind_, contentName_.text());
}
