#include "io/GDownload.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>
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
#include "platform/posix/FileTimes.h"
#include "platform/win32/CodePage.h"

const IID IID_IBindingHttpInfo = {0x3a8c5e21, 0x94d7, 0x4f0b, {0xa1, 0x6e, 0x52, 0x0c, 0x7d, 0x33, 0xb9, 0x48}};

namespace {

constexpr int kRedirectLimit = 10;
constexpr size_t kTransferBufferSize = 16384;
constexpr auto kSegmentPollInterval = std::chrono::milliseconds(20);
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

bool isSegment(const GFile& file)
{
    return file.parentFile != nullptr;
}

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
Reply requestHttp(GFile& file, Poco::URI& uri, int64_t ifModifiedSince, const GByteRange* range, Transfer& transfer)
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
            file.lastModified = ifModifiedSince;
        }
        if (range)
            request.set("Range", httpRangeValue(*range));

        transfer.session->sendRequest(request);
        transfer.response = Poco::Net::HTTPResponse();
        std::istream& received = transfer.session->receiveResponse(transfer.response);
        const int status = transfer.response.getStatus();
        file.httpStatus = status;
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
// False when reading or writing failed, or the body ended before target.
bool copyBody(Transfer& transfer, std::ostream& out, int64_t offset, int64_t target, std::vector<char>& buffer)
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

bool openLocalFile(const GFile& file, std::fstream& out)
{
    const std::string path = nativePath(file.localPath);
    if (path.empty())
        return false;
    if (isSegment(file))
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
int64_t segmentBytes(const GFile& segment)
{
    return segment.rangeEnd >= 0 ? segment.rangeEnd - segment.rangeStart + 1 : segment.size - segment.rangeStart;
}

int32_t failDownload(GFile& file)
{
    file.loadState = kLoadStateFailed;
    return -1;
}

// Step after a successful transfer (or a current copy): the file is here.
int32_t finishDownload(GFile& file)
{
    file.local = 1;
    if (file.archive && isSegment(file)) {
        file.loadState = kLoadStateSegmentDone;
        file.parentFile->finishedSegments.fetch_add(1);
        return 0;
    }
    file.loadState = kLoadStateLoaded;
    return 0;
}

// The children of a segmented download and the parts the parent may have to fetch itself.
class Segments {
public:
    Segments(GFile& parent, int64_t length) : parent_(parent), length_(length) {}
    Segments(const Segments&) = delete;
    Segments& operator=(const Segments&) = delete;

    // Starts the seven children; one the queue refuses is fetched by the parent later.
    void start()
    {
        const GSegmentQueue queue = gSegmentQueue.load();
        for (int32_t j = 1; j < kDownloadSegments; ++j) {
            GFile* child = new GFile();
            GFileHolder holder(child);
            child->setResourceManager(parent_.resourceManager());
            child->compressed = parent_.compressed;
            child->url = parent_.url;
            child->localPath = parent_.localPath;
            child->type = parent_.type;
            child->archive = parent_.archive;
            child->loadState = parent_.loadState;
            child->flags = kFileFetchNewest | kFileNeverShared;
            child->local = 0;
            child->size = length_;
            const GByteRange range = downloadSegmentRange(length_, j);
            child->rangeStart = range.first;
            child->rangeEnd = range.last;
            child->parentFile = &parent_;
            // The parent keeps its reference until every child has settled: a child it gives up on
            // must not run later against a parent that is gone.
            children_.push_back({std::move(holder), false});
            if (!queue || !queue(parent_.resourceManager(), child, 1.0f))
                takeOver(children_.back());
        }
    }

    // Waits for the children. A child that has not started within the session timeout (every pool thread
    // busy, possibly with this very download) is cancelled and its part fetched by the parent; a running
    // child is waited for, so no two writers ever share a part of the file. False when any part failed.
    bool finish(bool parentOk, const Poco::URI& uri, std::vector<char>& buffer)
    {
        bool ok = parentOk;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(httpTimeoutMilliseconds());
        while (ok && !allDone() && std::chrono::steady_clock::now() < deadline) {
            if (anyFailed())
                ok = false;
            else
                std::this_thread::sleep_for(kSegmentPollInterval);
        }
        for (Child& entry : children_) {
            if (entry.takenOver)
                continue;
            GFile& child = *entry.file;
            FileLockHold hold(child);
            if (child.loadState == kLoadStateSegmentDone)
                continue;
            if (child.loadState == kLoadStateFailed || child.loadState == kLoadStateCancelled || child.cancelled.load())
                ok = false;
            else
                takeOver(entry);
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
    };

    bool allDone() const
    {
        int32_t expected = 0;
        for (const Child& entry : children_)
            expected += entry.takenOver ? 0 : 1;
        return parent_.finishedSegments.load() >= expected;
    }

    // Peeks without waiting: a child that holds its lock is running.
    bool anyFailed()
    {
        for (Child& entry : children_) {
            GFile& child = *entry.file;
            if (entry.takenOver || !child.tryLock())
                continue;
            const bool failed = child.loadState == kLoadStateFailed || child.loadState == kLoadStateCancelled;
            child.unlock();
            if (failed)
                return true;
        }
        return false;
    }

    // Once cancelled under its lock the child never downloads; its part is the parent's.
    void takeOver(Child& entry)
    {
        entry.file->lock();
        entry.file->cancelled.store(1);
        entry.file->unlock();
        entry.takenOver = true;
    }

    bool fetchPart(GFile& child, const Poco::URI& original, std::vector<char>& buffer)
    {
        const GByteRange range{child.rangeStart, child.rangeEnd};
        Poco::URI uri(original);
        Transfer transfer;
        std::fstream out;
        const std::string path = nativePath(parent_.localPath);
        out.open(path, std::ios::in | std::ios::out | std::ios::binary);
        if (!out.is_open())
            return false;
        bool ok = false;
        try {
            const int32_t status = parent_.httpStatus;
            if (requestHttp(parent_, uri, 0, &range, transfer) == Reply::Body)
                ok = copyBody(transfer, out, range.first, segmentBytes(child), buffer);
            parent_.httpStatus = status;
        } catch (const Poco::Exception&) {
            ok = false;
        }
        transfer.close();
        return closeLocalFile(out) && ok;
    }

    GFile& parent_;
    int64_t length_;
    std::vector<Child> children_;
};

int32_t downloadHttp(GFile& file)
{
    ensureNetworkSetUp();
    Transfer transfer;
    std::vector<char> buffer(kTransferBufferSize);
    try {
        Poco::URI uri(stdWideToUtf8(normalizedUrl(file.url)));
        if (uri.getScheme() != "http") {
            if (uri.getScheme() == "file" && !mayOpenLocalPath(utf8ToStdWide(uri.getPath()).c_str()))
                return failDownload(file);
            transfer.opened.reset(Poco::URIStreamOpener::defaultOpener().open(uri));
            transfer.body = transfer.opened.get();
        } else {
            int64_t ifModifiedSince = 0;
            GFileInfo info;
            if (FileCache::isCachingEnabled() && !(file.flags & (kFileNotCacheable | kFileFetchNewest | kFileReload)) &&
                !file.localPath.isEmpty() && getFileInfo(file.localPath.text(), &info) && info.creationTime > 0)
                ifModifiedSince = info.creationTime;
            const GByteRange range{file.rangeStart, file.rangeEnd};
            const Reply reply =
                requestHttp(file, uri, ifModifiedSince, file.rangeEnd != 0 ? &range : nullptr, transfer);
            if (reply == Reply::NotModified) {
                transfer.close();
                file.localCopyValid = 1;
                return finishDownload(file);
            }
            const std::string mime = transfer.response.get("Content-Type", "");
            if (!mime.empty()) {
                file.contentType = codePageToWide(CP_ACP, mime).c_str();
                file.type = GFile::fileTypeForMimeOnDelivery(file.contentType.text(), file.type);
            }
            const int64_t length = transfer.response.getContentLength64();
            file.contentLength = length > 0 ? length : 0;
            file.lastModified = parseHttpDate(transfer.response.get("Last-Modified", ""));
        }

        std::fstream out;
        if (!openLocalFile(file, out)) {
            transfer.close();
            return failDownload(file);
        }

        const int64_t length = file.contentLength;
        const bool split = file.type == fileTypeCode(GFileType::Zip) && !isSegment(file) && length > kSegmentedDownloadThreshold &&
                           transfer.session != nullptr;
        bool ok;
        if (split) {
            file.archive = 1;
            Segments segments(file, length);
            segments.start();
            ok = copyBody(transfer, out, 0, length / kDownloadSegments, buffer);
            ok = closeLocalFile(out) && ok;
            transfer.close();
            ok = segments.finish(ok, uri, buffer);
        } else if (isSegment(file)) {
            // The span is what counts: a shorter answer would leave a hole in the shared file.
            const int64_t want = segmentBytes(file);
            ok = want > 0 && copyBody(transfer, out, file.rangeStart, want, buffer);
            ok = closeLocalFile(out) && ok;
            transfer.close();
        } else {
            ok = copyBody(transfer, out, 0, length, buffer);
            ok = closeLocalFile(out) && ok;
            transfer.close();
        }
        if (!ok)
            return failDownload(file);
        if (file.lastModified != 0) {
            const FILETIME time = fileTimeFromUnix(file.lastModified / 1000000, (file.lastModified % 1000000) * 1000);
            writeCreationTimeAttribute(nativePath(file.localPath).c_str(), time);
        }
        return finishDownload(file);
    } catch (const Poco::Exception&) {
        transfer.close();
        return failDownload(file);
    } catch (const std::exception&) {
        transfer.close();
        return failDownload(file);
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

int32_t downloadSystem(GFile& file)
{
    const GSystemDownloadFunction function = gSystemDownload.load();
    // Nothing fetched is a failure, not an empty success.
    if (!function) {
        file.lastResult = -1;
        return failDownload(file);
    }
    const int64_t started = currentTimestamp();
    wchar_t name[kSystemDownloadFileNameCount] = {};
    const uint32_t options = (file.flags & (kFileFetchNewest | kFileReload)) ? 3 : 0;
    IUnknown* callback = file.bindingCallback ? file.bindingCallback : static_cast<IBindStatusCallback*>(&file);
    const HRESULT hr = function(file.systemDownloadCaller, file.url.text(), name, kSystemDownloadFileNameCount,
                                options, callback);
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
    } else {
        name[kSystemDownloadFileNameCount - 1] = 0;
        file.openReadHandle(name);
        file.setLocalPath(name, kLocalCopySystemDownload, false);
        file.local = 1;
        file.localCopyValid = 1;
        file.lastResult = 0;
        const int64_t now = currentTimestamp();
        const bool expiresSoon = !file.responseHeaders.isEmpty() && file.expires - now < kOneDayMicroseconds;
        if (!(file.flags & kFileNotCacheable) && FileCache::isCachingEnabled() && !expiresSoon) {
            GString cachePath;
            if (FileCache::store(file.url.text(), file.localPath.text(),
                                 file.lastModified ? file.lastModified : started, cachePath))
                file.setLocalPath(cachePath.text(), kLocalCopyCacheFile, false);
        }
        file.lastCheck = now;
    }
    if (file.lastResult < 0)
        file.loadState = file.cancelled.load() ? kLoadStateCancelled : kLoadStateFailed;
    else
        file.loadState = kLoadStateLoaded;
    if (file.refCount() > 1 && file.lastResult >= 0)
        file.lastResult = file.completeLoad(file.lastResult);
    return file.lastResult;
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

}  // namespace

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
    FileLockHold hold(file);
    // A segment whose part the parent took over must never write to the shared file.
    if (isSegment(file) && file.cancelled.load()) {
        file.loadState = kLoadStateCancelled;
        return -1;
    }
    file.loadState = kLoadStateRequested;
    file.httpStatus = 0;
    file.responseHeaders.clear();
    file.contentLength = 0;
    file.contentType.clear();
    file.lastModified = 0;
    file.expires = 0;
    if (file.type == fileTypeCode(GFileType::Zip) || file.type == fileTypeCode(GFileType::Kmz))
        return downloadHttp(file);
    return downloadSystem(file);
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
