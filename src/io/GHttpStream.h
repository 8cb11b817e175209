#pragma once

// A read-only stream over the body of a remote URL: an HTTP GET (redirects followed), or whatever the
// URI stream opener serves for other schemes (ftp, file). The constructor does all the opening work;
// afterwards the stream only reads. The owner reads the response's type, length and date from it.

#include <cstdint>
#include <memory>
#include <string>

#include "base/GString.h"
#include "io/GStream.h"

class GFile;
struct GUriStreamResponse;

class GURIInputStream : public GStream {
public:
    // Opens url. result receives 0, or E_FAIL when the open failed; errorText then tells why.
    GURIInputStream(const wchar_t* url, IUnknown* observer, HRESULT* result);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    // E_POINTER without an open body; 0 also at its end. E_FAIL when the transfer broke (a read error or
    // timeout, or the body ended short of its Content-Length); the bytes read so far stay counted.
    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override;
    // Only the size is filled: the content length. E_FAIL without an open body.
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;

    // Keeps a counted reference to a progress observer.
    virtual HRESULT setProgressSink(IUnknown* observer);

    bool isOpen() const;
    bool isHttp() const { return http_ != 0; }
    uint64_t bytesRead() const { return bytesRead_; }
    // The response's Content-Length; -1 when it had none, 0 for other schemes.
    int64_t contentLength() const { return contentLength_; }
    const GString& errorText() const { return errorText_; }

    // The last HTTP response received (also that of a failed open); empty values without one.
    bool hasResponse() const;
    int32_t responseStatus() const;
    std::string responseReason() const;
    std::string responseContentType() const;
    // The value of a response header; empty when absent.
    std::string responseHeader(const char* name) const;

protected:
    ~GURIInputStream() override;

private:
    struct Body;

    std::unique_ptr<Body> body_;
    uint64_t bytesRead_ = 0;
    int64_t contentLength_ = 0;
    IUnknown* observer_ = nullptr;
    uint8_t http_ = 0;
    GString errorText_;
};

// Opens file's URL as a network stream for the file object (its openUriStream service): stream receives
// the GURIInputStream (with a reference), response what its HTTP response tells. A file: URL outside the
// file side's allowed local roots is refused.
HRESULT openUriStreamForFile(GFile& file, IStream** stream, GUriStreamResponse& response, GString& errorText);
