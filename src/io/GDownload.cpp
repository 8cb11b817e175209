#include "io/GDownload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/Net/FTPStreamFactory.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPStreamFactory.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>
#include <Poco/URIStreamOpener.h>

#include "io/FileCache.h"
#include "io/GFile.h"
#include "io/GFileFunctions.h"
#include "io/GFileInfo.h"
#include "io/GFileType.h"
#include "io/GReporter.h"
#include "io/GResourceManager.h"
#include "io/GUrl.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/CodePage.h"

const IID IID_IBindingHttpInfo = {0x3a8c5e21, 0x94d7, 0x4f0b, {0xa1, 0x6e, 0x52, 0x0c, 0x7d, 0x33, 0xb9, 0x48}};

namespace {

constexpr int kRedirectLimit = 10;
constexpr size_t kTransferBufferSize = 16384;
// How often a download looks again at its segments, or at another thread's download of the same file.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int64_t kOneDayMicroseconds = 86400LL * 1000000LL;

std::mutex gSettingsLock;
std::string gProxyHost;
std::atomic<int32_t> gTimeoutMilliseconds{kDefaultHttpTimeoutMilliseconds};
std::once_flag gNetworkOnce;
// Segments go to the parent's resource manager; without one the parent fetches every part itself.
bool queueWithResourceManager(GResourceManager* manager, GFile* segment, float priority)
{
    if (!manager)
        return false;
    manager->enqueue(segment, priority, false);
    return true;
}

std::atomic<GSegmentQueue> gSegmentQueue{queueWithResourceManager};
std::atomic<GSystemDownloadFunction> gSystemDownload{nullptr};

class FileLockHold {
public:
    explicit FileLockHold(GFile& file) : file_(file) { file_.lock(); }
    ~FileLockHold() { file_.unlock(); }
    FileLockHold(const FileLockHold&) = delete;
    FileLockHold& operator=(const FileLockHold&) = delete;

private:
    GFile& file_;
};

// What a download works from, read under the file's lock when the download claims the file: the transfer
// itself then runs without the lock.
struct DownloadRequest {
    GString url;
    GString localPath;
    uint32_t flags = 0;
    int32_t type = 0;
    uint8_t compressed = 0;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    int64_t size = 0;
    GFile* parent = nullptr;
    GResourceManager* manager = nullptr;
    IUnknown* systemCaller = nullptr;
    IUnknown* bindingCallback = nullptr;

    bool isSegment() const { return parent != nullptr; }
};

// Lets go of the claim a download took on its file, whatever way the download ends.
class DownloadClaim {
public:
    explicit DownloadClaim(GFile& file) : file_(file) {}
    ~DownloadClaim()
    {
        FileLockHold hold(file_);
        file_.downloading = 0;
    }
    DownloadClaim(const DownloadClaim&) = delete;
    DownloadClaim& operator=(const DownloadClaim&) = delete;

private:
    GFile& file_;
};

std::string nativePath(const GString& path)
{
    std::wstring wide(path.text() ? path.text() : L"");
    for (wchar_t& c : wide) {
        if (c == L'\\')
            c = L'/';
    }
    return stdWideToUtf8(wide);
}

// Backslashes become slashes, and doubled slashes after the scheme's own are folded.
std::wstring normalizedUrl(const GString& url)
{
    std::wstring text(url.text() ? url.text() : L"");
    for (wchar_t& c : text) {
        if (c == L'\\')
            c = L'/';
    }
    static constexpr std::wstring_view kHttp = L"http://";
    if (text.compare(0, kHttp.size(), kHttp) == 0) {
        std::wstring rest = text.substr(kHttp.size());
        for (size_t at = rest.find(L"//"); at != std::wstring::npos; at = rest.find(L"//", at))
            rest.erase(at, 1);
        text = std::wstring(kHttp) + rest;
    }
    return text;
}

int64_t parseHttpDate(const std::string& text)
{
    Poco::DateTime date;
    int zone = 0;
    if (text.empty() || !Poco::DateTimeParser::tryParse(Poco::DateTimeFormat::HTTP_FORMAT, text, date, zone))
        return 0;
    date.makeUTC(zone);
    return date.timestamp().epochMicroseconds();
}

// One transfer's source: an HTTP session with the body of its response, or the URI opener's stream.
struct Transfer {
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    Poco::Net::HTTPResponse response;
    std::unique_ptr<std::istream> opened;
    std::istream* body = nullptr;
    // The last response's status, also of one that failed the request.
    int32_t status = 0;

    void close()
    {
        body = nullptr;
        opened.reset();
        session.reset();
    }
};

enum class Reply { Body, NotModified };

// GET of uri with the given headers (range, when given, asks for that span only), following redirects
// (uri ends as the final one). Throws the HTTP client's exceptions for every failure.
Reply requestHttp(Poco::URI& uri, int64_t ifModifiedSince, const GByteRange* range, Transfer& transfer)
{
    for (int redirects = 0;;) {
        transfer.close();
        transfer.session = std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
        transfer.session->setProxy(httpProxyHost(), 80);
        transfer.session->setTimeout(Poco::Timespan(Poco::Timespan::TimeDiff(httpTimeoutMilliseconds()) * 1000));
        std::string path = uri.getPathAndQuery();
        if (path.empty())
            path = "/";
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
        if (ifModifiedSince > 0) {
            request.set("If-Modified-Since", Poco::DateTimeFormatter::format(Poco::Timestamp(ifModifiedSince),
                                                                             Poco::DateTimeFormat::HTTP_FORMAT));
        }
        if (range)
            request.set("Range", httpRangeValue(*range));

        transfer.session->sendRequest(request);
        transfer.response = Poco::Net::HTTPResponse();
        std::istream& received = transfer.session->receiveResponse(transfer.response);
        const int status = transfer.response.getStatus();
        transfer.status = status;
        switch (status) {
        case Poco::Net::HTTPResponse::HTTP_MOVED_PERMANENTLY:
        case Poco::Net::HTTPResponse::HTTP_FOUND:
        case Poco::Net::HTTPResponse::HTTP_SEE_OTHER: {
            Poco::URI next(uri);
            next.resolve(transfer.response.get("Location", ""));
            transfer.close();
            if (next.getScheme() != "http")
                throw Poco::Net::UnsupportedRedirectException(next.toString());
            if (++redirects >= kRedirectLimit)
                throw Poco::Net::HTTPException("Too many redirects", uri.toString());
            uri = next;
            continue;
        }
        case Poco::Net::HTTPResponse::HTTP_OK:
            // A server that ignores the range sends the whole body, which must not land at the range's
            // offset.
            if (range && range->first > 0)
                throw Poco::Net::HTTPException("Range not honoured", uri.toString());
            transfer.body = &received;
            return Reply::Body;
        case Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT:
            transfer.body = &received;
            return Reply::Body;
        case Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED:
            return Reply::NotModified;
        default:
            throw Poco::Net::HTTPException(transfer.response.getReason(), uri.toString());
        }
    }
}

// Copies the body to out from offset on, until target bytes (to the end of the body when target is 0).
// False when reading or writing failed, the body ended before target, or cancelled was set, which is
// looked at after every read.
bool copyBody(Transfer& transfer, std::ostream& out, int64_t offset, int64_t target, std::vector<char>& buffer,
              const std::atomic<int32_t>& cancelled)
{
    out.seekp(offset);
    if (!out)
        return false;
    int64_t total = 0;
    std::istream& in = *transfer.body;
    while (target == 0 || total < target) {
        size_t want = buffer.size();
        if (target > 0 && int64_t(want) > target - total)
            want = size_t(target - total);
        try {
            in.read(buffer.data(), std::streamsize(want));
        } catch (const std::exception&) {
            return false;
        }
        if (cancelled.load() != 0)
            return false;
        const std::streamsize got = in.gcount();
        if (got > 0) {
            out.write(buffer.data(), got);
            if (!out)
                return false;
            total += got;
        }
        // The body stream turns socket errors and timeouts into its state instead of throwing.
        if (in.bad() || (transfer.session && transfer.session->networkException()))
            return false;
        if (got == 0 || in.eof())
            break;
    }
    return target == 0 || total >= target;
}

bool openLocalFile(const DownloadRequest& request, std::fstream& out)
{
    const std::string path = nativePath(request.localPath);
    if (path.empty())
        return false;
    if (request.isSegment())
        out.open(path, std::ios::in | std::ios::out | std::ios::binary);
    else
        out.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    return out.is_open();
}

bool closeLocalFile(std::fstream& out)
{
    out.flush();
    const bool good = bool(out);
    out.close();
    return good && !out.fail();
}

// The bytes a segment must receive: its whole span, the last one up to the parent's length (its size).
int64_t segmentBytes(int64_t rangeStart, int64_t rangeEnd, int64_t size)
{
    return rangeEnd >= 0 ? rangeEnd - rangeStart + 1 : size - rangeStart;
}

// Publishes how a download ended: cancelled (whenever the flag is set by now), failed, or the file is here.
int32_t endDownload(GFile& file, const DownloadRequest& request, bool ok)
{
    FileLockHold hold(file);
    if (file.cancelled.load() != 0) {
        file.loadState = kLoadStateCancelled;
        return -1;
    }
    if (!ok) {
        file.loadState = kLoadStateFailed;
        return -1;
    }
    file.local = 1;
    if (file.archive && request.isSegment()) {
        file.loadState = kLoadStateSegmentDone;
        // The parent waits for every child that claimed its download, so it is still there.
        request.parent->finishedSegments.fetch_add(1);
        return 0;
    }
    file.loadState = kLoadStateLoaded;
    return 0;
}

// The children of a segmented download and the parts the parent may have to fetch itself. A child's part
// is decided under the child's lock against its download claim: a child that claimed its download is
// running and is waited for; any other is cancelled there, so it can never claim (and write) later.
class Segments {
public:
    Segments(GFile& parent, const DownloadRequest& request, int64_t length)
        : parent_(parent), request_(request), length_(length)
    {
    }
    Segments(const Segments&) = delete;
    Segments& operator=(const Segments&) = delete;

    // Starts the seven children; one the queue refuses is fetched by the parent later.
    void start()
    {
        const GSegmentQueue queue = gSegmentQueue.load();
        for (int32_t j = 1; j < kDownloadSegments; ++j) {
            GFile* child = new GFile();
            GFileHolder holder(child);
            child->setResourceManager(request_.manager);
            child->compressed = request_.compressed;
            child->url = request_.url;
            child->localPath = request_.localPath;
            child->type = request_.type;
            child->archive = 1;
            child->loadState = kLoadStateRequested;
            child->flags = kFileFetchNewest | kFileNeverShared;
            child->local = 0;
            child->size = length_;
            const GByteRange range = downloadSegmentRange(length_, j);
            child->rangeStart = range.first;
            child->rangeEnd = range.last;
            child->parentFile = &parent_;
            // The parent keeps its reference until every child has settled: a child it gives up on
            // must not run later against a parent that is gone.
            children_.push_back({std::move(holder), false, false});
            if (!queue || !queue(request_.manager, child, 1.0f)) {
                Child& entry = children_.back();
                entry.file->lock();
                entry.file->cancelled.store(1);
                entry.file->unlock();
                entry.takenOver = true;
                entry.settled = true;
            }
        }
    }

    // Waits for the children. A child that has not started within the session timeout (every pool thread
    // busy, possibly with this very download) is cancelled and its part fetched by the parent; a running
    // child is waited for, so no two writers ever share a part of the file. Once any part failed or the
    // parent was cancelled, running children are cancelled too and end at their next read. False when any
    // part failed.
    bool finish(bool parentOk, const Poco::URI& uri, std::vector<char>& buffer)
    {
        bool ok = parentOk;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(httpTimeoutMilliseconds());
        while (ok && !allDone() && std::chrono::steady_clock::now() < deadline) {
            if (anyFailed() || parent_.cancelled.load() != 0)
                ok = false;
            else
                std::this_thread::sleep_for(kPollInterval);
        }
        for (;;) {
            ok = ok && parent_.cancelled.load() == 0;
            bool running = false;
            for (Child& entry : children_) {
                if (!entry.settled && !settle(entry, ok))
                    running = true;
                ok = ok && entry.ok;
            }
            if (!running)
                break;
            std::this_thread::sleep_for(kPollInterval);
        }
        for (const Child& entry : children_) {
            if (ok && entry.takenOver)
                ok = fetchPart(*entry.file, uri, buffer);
        }
        children_.clear();
        return ok;
    }

private:
    struct Child {
        GFileHolder file;
        bool takenOver;
        bool settled;
        bool ok = true;
    };

    bool allDone() const
    {
        int32_t expected = 0;
        for (const Child& entry : children_)
            expected += entry.takenOver ? 0 : 1;
        return parent_.finishedSegments.load() >= expected;
    }

    bool anyFailed()
    {
        for (Child& entry : children_) {
            if (entry.takenOver)
                continue;
            GFile& child = *entry.file;
            FileLockHold hold(child);
            if (child.loadState == kLoadStateFailed || child.loadState == kLoadStateCancelled)
                return true;
        }
        return false;
    }

    // Decides a child's part under its lock; false while the child's download runs (cancelled first when
    // the download already failed). A settled child is cancelled, so it never runs against this parent
    // again.
    bool settle(Child& entry, bool ok)
    {
        GFile& child = *entry.file;
        FileLockHold hold(child);
        if (child.downloading) {
            if (!ok)
                child.cancelled.store(1);
            return false;
        }
        const bool done = child.loadState == kLoadStateSegmentDone;
        const bool failed = child.loadState == kLoadStateFailed || child.loadState == kLoadStateCancelled ||
                            child.cancelled.load() != 0;
        child.cancelled.store(1);
        entry.settled = true;
        if (!done && failed)
            entry.ok = false;
        else if (!done)
            entry.takenOver = true;
        return true;
    }

    bool fetchPart(GFile& child, const Poco::URI& original, std::vector<char>& buffer)
    {
        // Set by start on this thread and never changed.
        const GByteRange range{child.rangeStart, child.rangeEnd};
        const int64_t bytes = segmentBytes(child.rangeStart, child.rangeEnd, child.size);
        Poco::URI uri(original);
        Transfer transfer;
        std::fstream out;
        out.open(nativePath(request_.localPath), std::ios::in | std::ios::out | std::ios::binary);
        if (!out.is_open())
            return false;
        bool ok = false;
        try {
            if (requestHttp(uri, 0, &range, transfer) == Reply::Body)
                ok = copyBody(transfer, out, range.first, bytes, buffer, parent_.cancelled);
        } catch (const Poco::Exception&) {
            ok = false;
        }
        transfer.close();
        return closeLocalFile(out) && ok;
    }

    GFile& parent_;
    const DownloadRequest& request_;
    int64_t length_;
    std::vector<Child> children_;
};

// Publishes the status of the last response and the time a revalidation asked about.
void publishRequestState(GFile& file, const Transfer& transfer, int64_t ifModifiedSince)
{
    FileLockHold hold(file);
    if (transfer.status != 0)
        file.httpStatus = transfer.status;
    if (ifModifiedSince > 0)
        file.lastModified = ifModifiedSince;
}

int32_t downloadHttp(GFile& file, const DownloadRequest& request)
{
    ensureNetworkSetUp();
    Transfer transfer;
    std::vector<char> buffer(kTransferBufferSize);
    int64_t ifModifiedSince = 0;
    try {
        Poco::URI uri(stdWideToUtf8(normalizedUrl(request.url)));
        int32_t type = request.type;
        int64_t length = 0;
        int64_t lastModified = 0;
        if (uri.getScheme() != "http") {
            if (uri.getScheme() == "file" && !file.mayOpen(utf8ToStdWide(uri.getPath()).c_str()))
                return endDownload(file, request, false);
            transfer.opened.reset(Poco::URIStreamOpener::defaultOpener().open(uri));
            transfer.body = transfer.opened.get();
        } else {
            GFileInfo info;
            if (FileCache::isCachingEnabled() &&
                !(request.flags & (kFileNotCacheable | kFileFetchNewest | kFileReload)) &&
                !request.localPath.isEmpty() && getFileInfo(request.localPath.text(), &info) && info.creationTime > 0)
                ifModifiedSince = info.creationTime;
            const GByteRange range{request.rangeStart, request.rangeEnd};
            const Reply reply = requestHttp(uri, ifModifiedSince, request.rangeEnd != 0 ? &range : nullptr, transfer);
            if (reply == Reply::NotModified) {
                transfer.close();
                FileLockHold hold(file);
                publishRequestState(file, transfer, ifModifiedSince);
                file.localCopyValid = 1;
                return endDownload(file, request, true);
            }
            const std::string mime = transfer.response.get("Content-Type", "");
            length = std::max<int64_t>(transfer.response.getContentLength64(), 0);
            lastModified = parseHttpDate(transfer.response.get("Last-Modified", ""));
            FileLockHold hold(file);
            file.httpStatus = transfer.status;
            if (!mime.empty()) {
                file.contentType = codePageToWide(CP_ACP, mime).c_str();
                type = GFile::fileTypeForMimeOnDelivery(file.contentType.text(), type);
                file.type = type;
            }
            file.contentLength = length;
            file.lastModified = lastModified;
        }

        std::fstream out;
        if (!openLocalFile(request, out)) {
            transfer.close();
            return endDownload(file, request, false);
        }

        const bool split = type == fileTypeCode(GFileType::Zip) && !request.isSegment() &&
                           length > kSegmentedDownloadThreshold && transfer.session != nullptr;
        bool ok;
        if (split) {
            {
                FileLockHold hold(file);
                file.archive = 1;
            }
            // Every child of an earlier segmented download of this file has settled.
            file.finishedSegments.store(0);
            DownloadRequest parts = request;
            parts.type = type;
            Segments segments(file, parts, length);
            segments.start();
            ok = copyBody(transfer, out, 0, length / kDownloadSegments, buffer, file.cancelled);
            ok = closeLocalFile(out) && ok;
            transfer.close();
            ok = segments.finish(ok, uri, buffer);
        } else if (request.isSegment()) {
            // The span is what counts: a shorter answer would leave a hole in the shared file.
            const int64_t want = segmentBytes(request.rangeStart, request.rangeEnd, request.size);
            ok = want > 0 && copyBody(transfer, out, request.rangeStart, want, buffer, file.cancelled);
            ok = closeLocalFile(out) && ok;
            transfer.close();
        } else {
            ok = copyBody(transfer, out, 0, length, buffer, file.cancelled);
            ok = closeLocalFile(out) && ok;
            transfer.close();
        }
        if (ok && lastModified != 0) {
            const FILETIME time = fileTimeFromUnix(lastModified / 1000000, (lastModified % 1000000) * 1000);
            writeCreationTimeAttribute(nativePath(request.localPath).c_str(), time);
        }
        return endDownload(file, request, ok);
    } catch (const Poco::Exception&) {
        transfer.close();
        publishRequestState(file, transfer, ifModifiedSince);
        return endDownload(file, request, false);
    } catch (const std::exception&) {
        transfer.close();
        publishRequestState(file, transfer, ifModifiedSince);
        return endDownload(file, request, false);
    }
}

void warnDownloadFailure(GFile& file, HRESULT code)
{
    GReporter* reporter = file.reporter();
    if (!(file.flags & kFileReportErrors) || !reporter)
        return;
    GString text;
    formatMessageText(uint32_t(code), text, true);
    if (file.url.length() > 260) {
        const GString head(file.url.text(), 260);
        reportWarning(reporter, L"Can't download '%s ...' : %s (%8X)", head.text(), text.text(), uint32_t(code));
    } else {
        reportWarning(reporter, L"Can't download '%s' : %s (%8X)", file.url.text(), text.text(), uint32_t(code));
    }
}

// The system function answers the binding through the file's callbacks, which lock the file for what
// they set; the call itself runs without the lock.
int32_t downloadSystem(GFile& file, const DownloadRequest& request)
{
    const GSystemDownloadFunction function = gSystemDownload.load();
    // Nothing fetched is a failure, not an empty success.
    if (!function) {
        FileLockHold hold(file);
        file.lastResult = -1;
        file.loadState = kLoadStateFailed;
        return -1;
    }
    const int64_t started = currentTimestamp();
    wchar_t name[kSystemDownloadFileNameCount] = {};
    const uint32_t options = (request.flags & (kFileFetchNewest | kFileReload)) ? 3 : 0;
    IUnknown* callback =
        request.bindingCallback ? request.bindingCallback : static_cast<IBindStatusCallback*>(&file);
    const HRESULT hr = function(request.systemCaller, request.url.text(), name, kSystemDownloadFileNameCount,
                                options, callback);
    name[kSystemDownloadFileNameCount - 1] = 0;

    bool store = false;
    int64_t storeTime = 0;
    GString storeSource;
    {
        FileLockHold hold(file);
        if (hr < 0) {
            file.lastCheck = currentTimestamp();
            if (file.cancelled.load()) {
                file.lastResult = -1;
            } else if (file.httpStatus == 304) {
                file.localCopyValid = 1;
                file.local = 1;
                file.lastResult = 0;
                file.contentType.clear();
                file.lastModified = file.cacheFileTime;
            } else {
                warnDownloadFailure(file, hr);
                file.lastResult = -1;
            }
        } else if (!file.cancelled.load()) {
            file.openReadHandle(name);
            file.setLocalPath(name, kLocalCopySystemDownload, false);
            file.local = 1;
            file.localCopyValid = 1;
            file.lastResult = 0;
            const bool expiresSoon =
                !file.responseHeaders.isEmpty() && file.expires - currentTimestamp() < kOneDayMicroseconds;
            store = !(file.flags & kFileNotCacheable) && FileCache::isCachingEnabled() && !expiresSoon;
            storeTime = file.lastModified ? file.lastModified : started;
            storeSource = file.localPath;
        }
    }
    // The copy into the cache is file I/O: done off the lock.
    GString cachePath;
    const bool stored = store && FileCache::store(request.url.text(), storeSource.text(), storeTime, cachePath);

    bool complete = false;
    int32_t result = 0;
    {
        FileLockHold hold(file);
        if (stored) {
            file.setLocalPath(cachePath.text(), kLocalCopyCacheFile, false);
            // The cache holds its own copy: the downloaded one would stay behind unnamed.
            if (!storeSource.equals(cachePath))
                removeFile(storeSource.text());
        }
        if (hr >= 0)
            file.lastCheck = currentTimestamp();
        if (file.cancelled.load())
            file.lastResult = -1;
        if (file.lastResult < 0)
            file.loadState = file.cancelled.load() ? kLoadStateCancelled : kLoadStateFailed;
        else
            file.loadState = kLoadStateLoaded;
        result = file.lastResult;
        complete = file.refCount() > 1 && result >= 0;
    }
    if (complete) {
        // The load sequence's step locks the file itself.
        result = file.completeLoad(result);
        FileLockHold hold(file);
        file.lastResult = result;
    }
    return result;
}

const wchar_t* statusName(uint32_t code)
{
    switch (code) {
    case kBindStatusFinding:
        return L"Finding ";
    case kBindStatusConnecting:
        return L"Connecting ";
    case kBindStatusRedirecting:
        return L"Redirecting ";
    case kBindStatusBeginDownload:
        return L"Begin ";
    case kBindStatusDownloading:
        return L"Downloading ";
    case kBindStatusEndDownload:
        return L"End ";
    case kBindStatusUsingCachedCopy:
        return L"Cached ";
    case kBindStatusSendingRequest:
        return L"Requesting ";
    case kBindStatusAcceptRanges:
        return L"Accept Byte Ranges ";
    default:
        return nullptr;
    }
}

void readBindingHttpInfo(GFile& file, IUnknown* binding)
{
    IBindingHttpInfo* info = nullptr;
    if (FAILED(binding->QueryInterface(IID_IBindingHttpInfo, reinterpret_cast<void**>(&info))) || !info)
        return;
    GStringA headers;
    if (SUCCEEDED(info->rawHeaders(&headers)))
        file.responseHeaders = codePageToWide(CP_ACP, headers.text() ? headers.text() : "").c_str();
    int64_t time = 0;
    if (info->lastModified(&time) == S_OK)
        file.lastModified = time;
    GStringA expiresText;
    time = 0;
    const HRESULT expires = info->expires(&time, &expiresText);
    if (expires == S_OK)
        file.expires = time;
    else if (expires == S_FALSE)
        file.expires = parseHttpDate(expiresText.text() ? expiresText.text() : "");
    else
        file.expires = 0;
    int64_t length = 0;
    if (SUCCEEDED(info->contentLength(&length))) {
        file.contentLength = length;
        file.size = length;
    }
    info->Release();
}

// What the built-in URL download's binding tells of its response.
class HttpBinding final : public IBindingHttpInfo {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IBindingHttpInfo) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IBindingHttpInfo*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override
    {
        const uint32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT rawHeaders(GStringA* headers) override
    {
        *headers = GStringA(headers_.c_str());
        return S_OK;
    }
    HRESULT lastModified(int64_t* time) override
    {
        *time = lastModified_;
        return lastModified_ != 0 ? S_OK : S_FALSE;
    }
    HRESULT expires(int64_t*, GStringA* text) override
    {
        if (expires_.empty())
            return E_FAIL;
        *text = GStringA(expires_.c_str());
        return S_FALSE;
    }
    HRESULT contentLength(int64_t* length) override
    {
        *length = length_;
        return length_ >= 0 ? S_OK : E_FAIL;
    }

    // The response's headers as text, one "Name: value" line each.
    std::wstring take(const Poco::Net::HTTPResponse& response)
    {
        headers_.clear();
        for (const auto& [name, value] : response)
            headers_ += name + ": " + value + "\r\n";
        lastModified_ = parseHttpDate(response.get("Last-Modified", ""));
        expires_ = response.get("Expires", "");
        length_ = response.getContentLength64();
        return codePageToWide(CP_ACP, headers_);
    }

private:
    ~HttpBinding() override = default;

    std::atomic<uint32_t> references_{1};
    std::string headers_;
    int64_t lastModified_ = 0;
    std::string expires_;
    int64_t length_ = -1;
};

// The binding error of a request that threw: by the status the server answered, else no connection.
HRESULT bindingErrorFor(int32_t status)
{
    switch (status) {
    case 0: return INET_E_CANNOT_CONNECT;
    case 401:
    case 403:
    case 407: return INET_E_AUTHENTICATION_REQUIRED;
    case 404:
    case 410: return INET_E_RESOURCE_NOT_FOUND;
    default: return INET_E_DOWNLOAD_FAILURE;
    }
}

// The time of an "If-Modified-Since: " line among headers; 0 without one.
int64_t ifModifiedSinceOf(const wchar_t* headers)
{
    static constexpr std::wstring_view kName = L"If-Modified-Since: ";
    const std::wstring_view text(headers != nullptr ? headers : L"");
    const size_t at = text.find(kName);
    if (at == std::wstring_view::npos)
        return 0;
    const std::wstring_view value = text.substr(at + kName.size());
    return parseHttpDate(stdWideToUtf8(std::wstring(value.substr(0, value.find(L'\r')))));
}

}  // namespace

HRESULT downloadUrlToTempFile(IUnknown*, const wchar_t* url, wchar_t* fileName, uint32_t fileNameCount,
                              uint32_t options, IUnknown* callback)
{
    if (url == nullptr || fileName == nullptr || fileNameCount == 0)
        return E_INVALIDARG;
    fileName[0] = 0;
    // The binding holds the file it reports to for as long as it runs.
    IBindStatusCallback* status = nullptr;
    if (callback != nullptr &&
        FAILED(callback->QueryInterface(IID_IBindStatusCallback, reinterpret_cast<void**>(&status))))
        status = nullptr;
    GFile* file = dynamic_cast<GFile*>(status);
    auto* binding = new HttpBinding;
    const std::atomic<int32_t> never{0};
    const std::atomic<int32_t>& cancelled = file != nullptr ? file->cancelled : never;
    GString temporary;
    auto finish = [&](HRESULT result) {
        if (result < 0 && !temporary.isEmpty())
            removeFile(temporary.text());
        if (file != nullptr)
            fileOnStopBinding(*file, cancelled.load() != 0 ? E_ABORT : result, nullptr);
        binding->Release();
        if (status != nullptr)
            status->Release();
        return cancelled.load() != 0 ? E_ABORT : result;
    };
    auto progress = [&](uint32_t done, uint32_t total, uint32_t code, const wchar_t* text) {
        return file == nullptr || fileOnProgress(*file, done, total, code, text) != E_ABORT;
    };

    int64_t ifModifiedSince = 0;
    if (file != nullptr) {
        fileOnStartBinding(*file, 0, binding);
        uint32_t bindFlags = 0;
        fileGetBindInfo(*file, &bindFlags, nullptr);
        wchar_t* extra = nullptr;
        if (fileBeginningTransaction(*file, url, nullptr, 0, &extra) == E_ABORT)
            return finish(E_ABORT);
        if ((options & 3) == 0 && (bindFlags & kBindFlagGetNewestVersion) == 0)
            ifModifiedSince = ifModifiedSinceOf(extra);
        SysFreeString(extra);
    }
    Transfer transfer;
    try {
        Poco::URI uri(stdWideToUtf8(normalizedUrl(GString(url))));
        if (uri.getScheme() != "http")
            return finish(INET_E_UNKNOWN_PROTOCOL);
        ensureNetworkSetUp();
        if (!progress(0, 0, kBindStatusConnecting, url))
            return finish(E_ABORT);
        const Reply reply = requestHttp(uri, ifModifiedSince, nullptr, transfer);
        const std::wstring headers = binding->take(transfer.response);
        if (file != nullptr && fileOnResponse(*file, uint32_t(transfer.status), headers.c_str(), nullptr, nullptr) ==
                                   E_ABORT)
            return finish(E_ABORT);
        if (reply == Reply::NotModified)
            return finish(INET_E_DATA_NOT_AVAILABLE);
        const std::string mime = transfer.response.get("Content-Type", "");
        if (!mime.empty() && !progress(0, 0, kBindStatusMimeTypeAvailable, codePageToWide(CP_ACP, mime).c_str()))
            return finish(E_ABORT);
        if (!makeTempFileName(temporary) || uint32_t(temporary.length()) >= fileNameCount)
            return finish(INET_E_DOWNLOAD_FAILURE);
        if (!progress(0, 0, kBindStatusCacheFileNameAvailable, temporary.text()))
            return finish(E_ABORT);
        const int64_t length = std::max<int64_t>(transfer.response.getContentLength64(), 0);
        const auto total = uint32_t(std::min<int64_t>(length, UINT32_MAX));
        if (!progress(0, total, kBindStatusBeginDownload, url))
            return finish(E_ABORT);
        std::fstream out(nativePath(temporary), std::ios::out | std::ios::binary | std::ios::trunc);
        std::vector<char> buffer(kTransferBufferSize);
        bool ok = copyBody(transfer, out, 0, length, buffer, cancelled);
        ok = closeLocalFile(out) && ok;
        transfer.close();
        if (!ok)
            return finish(INET_E_DOWNLOAD_FAILURE);
        if (!progress(total, total, kBindStatusEndDownload, temporary.text()))
            return finish(E_ABORT);
        std::wcsncpy(fileName, temporary.text(), fileNameCount - 1);
        fileName[fileNameCount - 1] = 0;
        return finish(S_OK);
    } catch (const Poco::Exception&) {
        if (file != nullptr && transfer.status != 0) {
            const std::wstring headers = binding->take(transfer.response);
            fileOnResponse(*file, uint32_t(transfer.status), headers.c_str(), nullptr, nullptr);
        }
        transfer.close();
        return finish(bindingErrorFor(transfer.status));
    } catch (const std::exception&) {
        transfer.close();
        return finish(INET_E_DOWNLOAD_FAILURE);
    }
}

std::string httpProxyHost()
{
    std::lock_guard<std::mutex> hold(gSettingsLock);
    return gProxyHost;
}

void setHttpProxyHost(const char* host)
{
    std::lock_guard<std::mutex> hold(gSettingsLock);
    gProxyHost = host ? host : "";
}

int32_t httpTimeoutMilliseconds()
{
    return gTimeoutMilliseconds.load();
}

void setHttpTimeoutMilliseconds(int32_t milliseconds)
{
    gTimeoutMilliseconds.store(milliseconds > 0 ? milliseconds : kDefaultHttpTimeoutMilliseconds);
}

void ensureNetworkSetUp()
{
    std::call_once(gNetworkOnce, [] {
        // Another part of the process may have registered a factory already; that one serves as well.
        try {
            Poco::Net::HTTPStreamFactory::registerFactory();
        } catch (const Poco::ExistsException&) {
        }
        try {
            Poco::Net::FTPStreamFactory::registerFactory();
        } catch (const Poco::ExistsException&) {
        }
    });
}

GByteRange downloadSegmentRange(int64_t length, int32_t index)
{
    const int64_t part = length / kDownloadSegments;
    GByteRange range;
    range.first = part * index;
    range.last = index == kDownloadSegments - 1 ? -1 : range.first + part - 1;
    return range;
}

std::string httpRangeValue(const GByteRange& range)
{
    std::string value = "bytes=" + std::to_string(range.first) + "-";
    if (range.last >= 0)
        value += std::to_string(range.last);
    return value;
}

void setSegmentQueue(GSegmentQueue queue)
{
    gSegmentQueue.store(queue ? queue : queueWithResourceManager);
}

GSystemDownloadFunction systemDownloadFunction()
{
    return gSystemDownload.load();
}

void setSystemDownloadFunction(GSystemDownloadFunction function)
{
    gSystemDownload.store(function);
}

int32_t downloadFile(GFile& file)
{
    DownloadRequest request;
    for (bool waited = false;; waited = true) {
        if (waited)
            std::this_thread::sleep_for(kPollInterval);
        FileLockHold hold(file);
        // A segment whose part the parent took over must never write to the shared file; another
        // thread's download of this file ends as cancelled by itself.
        if (file.cancelled.load() != 0) {
            if (!file.downloading)
                file.loadState = kLoadStateCancelled;
            return -1;
        }
        if (file.downloading)
            continue;
        // The download this one waited for brought the content.
        if (waited && (file.loadState == kLoadStateLoaded || file.loadState == kLoadStateSegmentDone))
            return 0;
        file.downloading = 1;
        request.url = file.url;
        request.localPath = file.localPath;
        request.flags = file.flags;
        request.type = file.type;
        request.compressed = file.compressed;
        request.rangeStart = file.rangeStart;
        request.rangeEnd = file.rangeEnd;
        request.size = file.size;
        request.parent = file.parentFile;
        request.manager = file.resourceManager();
        request.systemCaller = file.systemDownloadCaller;
        request.bindingCallback = file.bindingCallback;
        file.loadState = kLoadStateRequested;
        file.httpStatus = 0;
        file.responseHeaders.clear();
        file.contentLength = 0;
        file.contentType.clear();
        file.lastModified = 0;
        file.expires = 0;
        break;
    }
    const DownloadClaim claim(file);
    if (request.type == fileTypeCode(GFileType::Zip) || request.type == fileTypeCode(GFileType::Kmz))
        return downloadHttp(file, request);
    return downloadSystem(file, request);
}

const wchar_t* downloadErrorName(HRESULT code)
{
    switch (uint32_t(code)) {
    case 0x800C0002u:
        return L"Invalid url";
    case 0x800C0003u:
        return L"No Session";
    case 0x800C0004u:
        return L"Cannot connect";
    case 0x800C0005u:
        return L"Resource not found";
    case 0x800C0006u:
        return L"Object not found";
    case 0x800C0007u:
        return L"Data not available";
    case 0x800C0008u:
        return L"Download failure";
    case 0x800C0009u:
        return L"Authentication required";
    case 0x800C000Au:
        return L"No valid media";
    case 0x800C000Bu:
        return L"Connection timeout";
    case 0x800C000Cu:
        return L"Invalid request";
    case 0x800C000Du:
        return L"Unknown protocol";
    case 0x800C000Eu:
        return L"Security Problem";
    case 0x800C000Fu:
        return L"Cannot load data";
    case 0x800C0010u:
        return L"Cannot instantiate object";
    default:
        return L"unknown";
    }
}

HRESULT fileOnStartBinding(GFile& file, uint32_t, IUnknown* binding)
{
    if (binding)
        file.setBinding(binding);
    return S_OK;
}

HRESULT fileGetPriority(GFile&, int32_t*)
{
    return S_OK;
}

HRESULT fileOnLowResource(GFile&, uint32_t)
{
    return S_OK;
}

HRESULT fileOnDataAvailable(GFile&, uint32_t, uint32_t, void*, void*)
{
    return S_OK;
}

HRESULT fileOnObjectAvailable(GFile&, REFIID, IUnknown*)
{
    return S_OK;
}

HRESULT fileOnProgress(GFile& file, uint32_t progress, uint32_t maximum, uint32_t statusCode, const wchar_t* statusText)
{
    file.progress.store(progress);
    file.progressMaximum.store(maximum);
    const wchar_t* text = statusText ? statusText : L"";
    if (statusCode == kBindStatusMimeTypeAvailable) {
        FileLockHold hold(file);
        file.contentType = text;
    } else if (statusCode == kBindStatusCacheFileNameAvailable) {
        FileLockHold hold(file);
        file.cacheFileName = text;
    }
    const wchar_t* name = statusName(statusCode);
    if (!name)
        return S_OK;
    {
        FileLockHold hold(file);
        file.statusText = text;
        if (statusCode == kBindStatusEndDownload && !file.cacheFileName.isEmpty())
            file.openReadHandle(file.cacheFileName.text());
    }
    if (IProgressObserver* observer = file.progressObserver(); observer && maximum != 0) {
        observer->onProgress(float(progress) / float(maximum), name);
        if (observer->isCancelled()) {
            file.cancel();
            return E_ABORT;
        }
    }
    if ((file.flags & kFileArchiveLoading) && file.reporter()) {
        reportStatus(file.reporter(), L"%s%d%% %s", name, int32_t(uint64_t(progress) * 100 / (maximum ? maximum : 1)),
                     text);
    }
    // Nobody but the binding wants the file any more, or it was cancelled: stop the transfer.
    if (file.refCount() < 2 || file.cancelled.load())
        return E_ABORT;
    return S_OK;
}

HRESULT fileOnStopBinding(GFile& file, HRESULT result, const wchar_t* errorText)
{
    if (IUnknown* binding = file.binding()) {
        if (result >= 0 && !file.cancelled.load()) {
            FileLockHold hold(file);
            readBindingHttpInfo(file, binding);
        }
        file.setBinding(nullptr);
    }
    GReporter* reporter = file.reporter();
    if (!errorText) {
        if (result < 0 && result != INET_E_DATA_NOT_AVAILABLE && !file.cancelled.load()) {
            const wchar_t* name = downloadErrorName(result);
            if ((file.flags & kFileReportErrors) && reporter) {
                reportWarning(reporter, L"Can't download '%s' : Error:%s (%8X)\n\treferred from '%s' as %s",
                              file.url.text(), name, uint32_t(result), file.referrerUrl.text(),
                              file.requesterType.text());
            }
            if (IProgressObserver* observer = file.progressObserver())
                observer->onProgress(1.0f, name);
            if ((file.flags & kFileArchiveLoading) && reporter)
                reportStatus(reporter, L"Can't download '%s' : Error:%s (%8X)", file.url.text(), name,
                             uint32_t(result));
        }
    } else if ((file.flags & kFileReportErrors) && reporter) {
        reportWarning(reporter, L"Can't download '%s' Error:%s (%8X)", file.url.text(), errorText, uint32_t(result));
    }
    return S_OK;
}

HRESULT fileGetBindInfo(GFile& file, uint32_t* bindFlags, void*)
{
    if (bindFlags && (file.flags & kFileFetchNewest))
        *bindFlags |= kBindFlagGetNewestVersion;
    return S_OK;
}

HRESULT fileBeginningTransaction(GFile& file, const wchar_t*, const wchar_t*, uint32_t, wchar_t** additionalHeaders)
{
    if (file.cancelled.load())
        return E_ABORT;
    if (additionalHeaders) {
        *additionalHeaders = nullptr;
        if (file.cacheFileTime > 0) {
            const std::string when = Poco::DateTimeFormatter::format(Poco::Timestamp(file.cacheFileTime),
                                                                     Poco::DateTimeFormat::HTTP_FORMAT);
            const std::wstring header = L"If-Modified-Since: " + utf8ToStdWide(when) + L"\r\n";
            *additionalHeaders = SysAllocString(header.c_str());
        }
    }
    return S_OK;
}

HRESULT fileOnResponse(GFile& file, uint32_t status, const wchar_t* responseHeaders, const wchar_t*, wchar_t**)
{
    {
        FileLockHold hold(file);
        file.httpStatus = int32_t(status);
        file.responseHeaders = responseHeaders ? responseHeaders : L"";
    }
    return file.cancelled.load() ? E_ABORT : S_OK;
}
