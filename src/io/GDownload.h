#pragma once

// A file downloading its own content: zip and kmz archives over HTTP (revalidated with If-Modified-Since,
// fetched by byte ranges, large zip archives in eight parallel parts), every other type through the
// system download function, whose binding the file answers with the callbacks below. Also the
// process-wide network settings that the network input stream shares.

#include <cstdint>
#include <string>

#include "base/GString.h"
#include "platform/com/ComTypes.h"

class GFile;
class GResourceManager;

// The HTTP proxy host (empty: no proxy); the proxy port is always 80.
std::string httpProxyHost();
void setHttpProxyHost(const char* host);

// How long an HTTP session waits to connect, send or receive before the transfer fails.
constexpr int32_t kDefaultHttpTimeoutMilliseconds = 60000;
int32_t httpTimeoutMilliseconds();
void setHttpTimeoutMilliseconds(int32_t milliseconds);

// Registers the HTTP and FTP URI stream factories with the default opener, once per process.
void ensureNetworkSetUp();

// A zip archive longer than this is fetched in kDownloadSegments parts.
constexpr int64_t kSegmentedDownloadThreshold = 1048576;
constexpr int32_t kDownloadSegments = 8;

// A span of a body in bytes: first and last byte (inclusive); last -1 runs to the end of the body.
struct GByteRange {
    int64_t first = 0;
    int64_t last = 0;
};

// Segment index (0 to kDownloadSegments - 1; the parent fetches segment 0 itself) of a body of length
// bytes. Every segment holds length / kDownloadSegments bytes; the last one runs to the end.
GByteRange downloadSegmentRange(int64_t length, int32_t index);

// The Range header's value asking for range ("bytes=first-last" or "bytes=first-").
std::string httpRangeValue(const GByteRange& range);

// Hands one segment of a segmented download to a background loader (the parent's resource manager,
// which may be null), which later runs the segment's load on one of its threads. False when it was not
// taken; the parent then fetches that part itself. The default queues with the manager (priority 1),
// which a null queue restores.
using GSegmentQueue = bool (*)(GResourceManager* manager, GFile* segment, float priority);
void setSegmentQueue(GSegmentQueue queue);

// The platform's URL download (none is installed by default): fetches url into a file whose name it
// writes to fileName (fileNameCount units), answering the binding through callback. Negative on failure.
using GSystemDownloadFunction = HRESULT (*)(IUnknown* caller, const wchar_t* url, wchar_t* fileName,
                                            uint32_t fileNameCount, uint32_t options, IUnknown* callback);
constexpr uint32_t kSystemDownloadFileNameCount = 1040;
GSystemDownloadFunction systemDownloadFunction();
void setSystemDownloadFunction(GSystemDownloadFunction function);

// A URL download of that shape over HTTP into a new temporary file: a file as callback gets the binding's
// calls (start, bind info, If-Modified-Since, response, progress with the content type and file name, stop
// with the response's headers, dates and length); options 3 or the newest-version bind flag skip the
// revalidation. INET_E_DATA_NOT_AVAILABLE for 304, E_ABORT when the file was cancelled, another binding
// error for a URL that is not http, a failed connection or an error status.
HRESULT downloadUrlToTempFile(IUnknown* caller, const wchar_t* url, wchar_t* fileName, uint32_t fileNameCount,
                              uint32_t options, IUnknown* callback);

// Downloads file's content into its local path. 0 on success, -1 on failure or cancellation (the system
// path answers its own result). Load state 8 while it runs; 9, 2 or 6 at the end (13 for a finished
// segment). The file's lock is taken only to read the request and to publish the response and the end,
// never across network I/O or file writes, so call it without holding that lock: cancel, requestLoad and
// the state queries never wait for the network. The file's downloading flag claims the download: a second
// call meanwhile waits for the first to end and answers 0 when it brought the content (else it downloads
// itself). A cancel ends the transfer at its next read.
int32_t downloadFile(GFile& file);

// The name of a binding error code, "unknown" for a code outside the table.
const wchar_t* downloadErrorName(HRESULT code);

constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = static_cast<HRESULT>(0x800C0007u);
constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004u);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);
constexpr HRESULT INET_E_AUTHENTICATION_REQUIRED = static_cast<HRESULT>(0x800C0009u);
constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000Du);

// Binding status codes the file handles.
constexpr uint32_t kBindStatusFinding = 1;
constexpr uint32_t kBindStatusConnecting = 2;
constexpr uint32_t kBindStatusRedirecting = 3;
constexpr uint32_t kBindStatusBeginDownload = 4;
constexpr uint32_t kBindStatusDownloading = 5;
constexpr uint32_t kBindStatusEndDownload = 6;
constexpr uint32_t kBindStatusUsingCachedCopy = 10;
constexpr uint32_t kBindStatusSendingRequest = 11;
constexpr uint32_t kBindStatusMimeTypeAvailable = 13;
constexpr uint32_t kBindStatusCacheFileNameAvailable = 14;
constexpr uint32_t kBindStatusAcceptRanges = 33;

// Binding flag asking for the newest version instead of a cached one.
constexpr uint32_t kBindFlagGetNewestVersion = 0x10;

// What a finished binding tells about its HTTP response.
struct IBindingHttpInfo : IUnknown {
    // Raw response headers as narrow text.
    virtual HRESULT rawHeaders(GStringA* headers) = 0;
    // Microseconds since 1970; S_FALSE when the response had no such header.
    virtual HRESULT lastModified(int64_t* time) = 0;
    // The Expires header as a time (S_OK), or only as its text (S_FALSE, text set), or absent (E_FAIL).
    virtual HRESULT expires(int64_t* time, GStringA* text) = 0;
    virtual HRESULT contentLength(int64_t* length) = 0;
};
extern const IID IID_IBindingHttpInfo;

// The file's binding callbacks (its IBindStatusCallback and IHttpNegotiate operations).
HRESULT fileOnStartBinding(GFile& file, uint32_t reserved, IUnknown* binding);
HRESULT fileGetPriority(GFile& file, int32_t* priority);
HRESULT fileOnLowResource(GFile& file, uint32_t reserved);
HRESULT fileOnProgress(GFile& file, uint32_t progress, uint32_t maximum, uint32_t statusCode,
                       const wchar_t* statusText);
HRESULT fileOnStopBinding(GFile& file, HRESULT result, const wchar_t* errorText);
HRESULT fileGetBindInfo(GFile& file, uint32_t* bindFlags, void* bindInfo);
HRESULT fileOnDataAvailable(GFile& file, uint32_t flags, uint32_t size, void* format, void* medium);
HRESULT fileOnObjectAvailable(GFile& file, REFIID iid, IUnknown* object);
// additionalHeaders receives text from SysAllocString (the caller frees it), or null.
HRESULT fileBeginningTransaction(GFile& file, const wchar_t* url, const wchar_t* headers, uint32_t reserved,
                                 wchar_t** additionalHeaders);
HRESULT fileOnResponse(GFile& file, uint32_t status, const wchar_t* responseHeaders, const wchar_t* requestHeaders,
                       wchar_t** additionalRequestHeaders);
