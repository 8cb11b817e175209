#include "io/GHttpStream.h"

#include <cstring>
#include <istream>

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/URI.h>
#include <Poco/URIStreamOpener.h>

#include "io/GDownload.h"
#include "io/GFile.h"
#include "platform/win32/CodePage.h"

namespace {

constexpr int kMaxRedirects = 10;

bool isRedirect(Poco::Net::HTTPResponse::HTTPStatus status)
{
    return status == Poco::Net::HTTPResponse::HTTP_MOVED_PERMANENTLY || status == Poco::Net::HTTPResponse::HTTP_FOUND ||
           status == Poco::Net::HTTPResponse::HTTP_SEE_OTHER;
}

}  // namespace

// The open body: for HTTP the session and the response body stream it owns, else the opener's stream.
struct GURIInputStream::Body {
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    std::unique_ptr<std::istream> opened;
    std::istream* stream = nullptr;
    bool hasResponse = false;
    Poco::Net::HTTPResponse response;
};

GURIInputStream::GURIInputStream(const wchar_t* url, IUnknown* observer, HRESULT* result)
    : body_(std::make_unique<Body>())
{
    setProgressSink(observer);
    HRESULT hr = S_OK;
    const std::string text = stdWideToUtf8(url ? url : L"");
    try {
        ensureNetworkSetUp();
        Poco::URI uri(text);
        if (uri.getScheme() == "http") {
            http_ = 1;
            int redirects = 0;
            for (;;) {
                body_->session = std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
                body_->session->setProxy(httpProxyHost(), 80);
                body_->session->setTimeout(Poco::Timespan(Poco::Timespan::TimeDiff(httpTimeoutMilliseconds()) * 1000));
                std::string path = uri.getPathAndQuery();
                if (path.empty())
                    path = "/";
                Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path,
                                               Poco::Net::HTTPMessage::HTTP_1_1);
                body_->session->sendRequest(request);
                body_->response = Poco::Net::HTTPResponse();
                std::istream& received = body_->session->receiveResponse(body_->response);
                body_->hasResponse = true;
                const Poco::Net::HTTPResponse::HTTPStatus status = body_->response.getStatus();
                if (isRedirect(status)) {
                    Poco::URI next(uri);
                    next.resolve(body_->response.get("Location", ""));
                    body_->session.reset();
                    if (next.getScheme() != "http")
                        throw Poco::Net::UnsupportedRedirectException(next.toString());
                    if (++redirects >= kMaxRedirects)
                        throw Poco::Net::HTTPException("Too many redirects", text);
                    uri = next;
                    continue;
                }
                if (status != Poco::Net::HTTPResponse::HTTP_OK)
                    throw Poco::Net::HTTPException(body_->response.getReason(), text);
                contentLength_ = body_->response.getContentLength64();
                body_->stream = &received;
                break;
            }
        } else {
            body_->opened.reset(Poco::URIStreamOpener::defaultOpener().open(uri));
            body_->stream = body_->opened.get();
        }
    } catch (const Poco::Exception& e) {
        body_->stream = nullptr;
        body_->session.reset();
        body_->opened.reset();
        errorText_ = L"Error opening url: '";
        errorText_.append(codePageToWide(CP_ACP, e.displayText()).c_str());
        hr = E_FAIL;
    } catch (const std::exception& e) {
        body_->stream = nullptr;
        body_->session.reset();
        body_->opened.reset();
        errorText_ = L"Error opening url: '";
        errorText_.append(codePageToWide(CP_ACP, e.what()).c_str());
        hr = E_FAIL;
    }
    if (result)
        *result = hr;
}

GURIInputStream::~GURIInputStream()
{
    // The body stream belongs to the session; end it before the session goes.
    body_->stream = nullptr;
    body_->opened.reset();
    body_->session.reset();
    if (observer_)
        observer_->Release();
}

HRESULT GURIInputStream::QueryInterface(REFIID iid, void** object)
{
    return queryStreamInterface(iid, object);
}

HRESULT GURIInputStream::setProgressSink(IUnknown* observer)
{
    if (observer == observer_)
        return S_OK;
    if (observer)
        observer->AddRef();
    if (observer_)
        observer_->Release();
    observer_ = observer;
    return S_OK;
}

bool GURIInputStream::isOpen() const
{
    return body_->stream != nullptr;
}

HRESULT GURIInputStream::Read(void* dst, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    std::istream* in = body_->stream;
    if (!in)
        return E_POINTER;
    if (!dst && count)
        return E_POINTER;
    try {
        in->read(static_cast<char*>(dst), std::streamsize(count));
    } catch (const Poco::Exception&) {
        return E_FAIL;
    } catch (const std::exception&) {
        return E_FAIL;
    }
    const uint32_t got = uint32_t(in->gcount());
    bytesRead_ += got;
    if (read)
        *read = got;
    // The stream swallows socket errors (timeouts, resets) into its state; a body that ends before its
    // Content-Length was cut off, not finished.
    if (in->bad() || (body_->session && body_->session->networkException()))
        return E_FAIL;
    if (in->eof() && http_ && contentLength_ > 0 && bytesRead_ < uint64_t(contentLength_))
        return E_FAIL;
    return S_OK;
}

HRESULT GURIInputStream::Stat(STATSTG* stat, uint32_t)
{
    if (!stat)
        return E_POINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->cbSize.QuadPart = uint64_t(contentLength_);
    return body_->stream ? S_OK : E_FAIL;
}

bool GURIInputStream::hasResponse() const
{
    return body_->hasResponse;
}

int32_t GURIInputStream::responseStatus() const
{
    return body_->hasResponse ? int32_t(body_->response.getStatus()) : 0;
}

std::string GURIInputStream::responseReason() const
{
    return body_->hasResponse ? body_->response.getReason() : std::string();
}

std::string GURIInputStream::responseContentType() const
{
    return body_->hasResponse ? body_->response.get("Content-Type", "") : std::string();
}

std::string GURIInputStream::responseHeader(const char* name) const
{
    return body_->hasResponse && name ? body_->response.get(name, "") : std::string();
}

HRESULT openUriStreamForFile(GFile& file, IStream** stream, GUriStreamResponse& response, GString& errorText)
{
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    const GString& url = file.getUrl();
    if (wideStartsWithNoCase(url.text(), L"file:")) {
        GString path;
        if (!localPathFromFileUrl(url.text(), path) || !file.mayOpen(path.text())) {
            errorText = L"Error opening url: '";
            errorText.append(url.text());
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        }
    }
    HRESULT hr = S_OK;
    auto* opened = new GURIInputStream(url.text(), nullptr, &hr);
    if (FAILED(hr)) {
        errorText = opened->errorText();
        opened->Release();
        return hr;
    }
    if (opened->isHttp() && opened->hasResponse()) {
        response.hasResponse = true;
        response.contentType = opened->responseContentType().c_str();
        response.contentLength = opened->contentLength() > 0 ? opened->contentLength() : 0;
        Poco::DateTime date;
        int zone = 0;
        const std::string dateText = opened->responseHeader("Date");
        if (!dateText.empty() && Poco::DateTimeParser::tryParse(dateText, date, zone)) {
            date.makeUTC(zone);
            response.lastModified = date.timestamp().epochMicroseconds();
        }
    }
    *stream = opened;
    return S_OK;
}
