/*
 * Opens a local file or a given IStream as a buffered stream and works out its content type on the
 * way. Both functions read the first 8 bytes, sniff them, and pass them on to the stream they
 * build, since the source already stands past them. Gzip data gets an inflating stream in between,
 * and the type is then sniffed from the inflated content. The caller receives the stream through
 * holder, with a reference to release.
 */
#include "io/GStreamOpen.h"

#include "io/GBufferedInputStream.h"
#include "io/GFileStream.h"
#include "io/GFileType.h"
#include "io/GStreamZ.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kSniffBytes = 8;
constexpr int32_t kXmlSniffBytes = 512;
constexpr int32_t kSourceBufferSize = 65536;
// Inflated data is handed to the reader in large blocks.
constexpr int32_t kLocalUnzippedBufferSize = 65536;
constexpr int32_t kSourceUnzippedBufferSize = 65536;
constexpr int32_t kTypeGzip = 87;
constexpr int32_t kTypeXml = 90;
constexpr int32_t kTypePlmXml = 20;

bool isGzipMagic(const unsigned char* bytes, uint32_t count)
{
    // The count matters because head is only partly filled when the source is shorter than two
    // bytes.
    return count >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

void resetOutputs(GBufferedInputStream** holder, uint32_t* flags)
{
    // Whatever *holder points to is released, so callers must pass in either null or a stream
    // reference they own.
    if (*holder)
        (*holder)->Release();
    *holder = nullptr;
    *flags = 0;
}

// The dialect of an XML document from its first bytes.
int32_t xmlDialect(const char* text)
{
    return std::strstr(text, "<PLMXML") ? kTypePlmXml : sniffXmlDialect(text);
}

}

HRESULT openLocalStream(const wchar_t* path, GBufferedInputStream** holder, uint32_t* flags, int32_t* type)
{
    if (!holder)
        return E_POINTER;
    uint32_t localFlags = 0;
    int32_t localType = 0;
    flags = flags ? flags : &localFlags;
    type = type ? type : &localType;
    resetOutputs(holder, flags);

    HRESULT hr = S_OK;
    auto* file = new (std::nothrow) GFileStream(path, &hr);
    if (!file)
        return E_OUTOFMEMORY;
    // The constructor reports a failed open through hr; the object exists all the same and has to
    // be released.
    if (FAILED(hr)) {
        file->Release();
        return hr;
    }
    *flags |= kStreamFlagLocalFile;
    unsigned char head[kSniffBytes] = {};
    uint32_t got = 0;
    hr = file->Read(head, kSniffBytes, &got);
    *type = sniffFileType(head, int32_t(got));

    GBufferedInputStream* stream = nullptr;
    if (isGzipMagic(head, got)) {
        auto* unzip = new (std::nothrow) GBufferedInputStreamZ(file, kSourceBufferSize, int32_t(got), head, &hr);
        if (unzip) {
            stream = new (std::nothrow) GBufferedInputStream(unzip, kLocalUnzippedBufferSize);
            unzip->Release();
        }
        if (stream) {
            *flags |= kStreamFlagGzip;
            // Sniff from one fill of the buffer: a short content then stays readable whole, where a read
            // across a refill could not be pushed back.
            stream->fill(kLocalUnzippedBufferSize);
            unsigned char text[kSniffBytes] = {};
            const int32_t available = stream->available();
            // Content that inflates to 5 bytes is sniffed from 5; empty content is not peeked at
            // and is sniffed with a count of 0.
            const uint32_t sample = uint32_t(available < kSniffBytes ? available : kSniffBytes);
            uint32_t peeked = 0;
            if (sample > 0)
                stream->peek(text, sample, &peeked);
            *type = sniffFileType(text, int32_t(peeked));
        }
    } else {
        stream = new (std::nothrow) GBufferedInputStream(file, kSourceBufferSize, int32_t(got), head);
    }
    // Drops the creation reference on success and failure alike; from here the file lives only by
    // references the streams took.
    file->Release();
    if (!stream)
        return E_OUTOFMEMORY;
    *holder = stream;
    // The holder is filled even when hr carries an error from the first read or the inflating
    // stream, so a caller must release it in that case too.
    return hr;
}

HRESULT openSourceStream(IStream* source, GBufferedInputStream** holder, uint32_t* flags, int32_t* type)
{
    if (!holder)
        return E_POINTER;
    uint32_t localFlags = 0;
    int32_t localType = 0;
    flags = flags ? flags : &localFlags;
    type = type ? type : &localType;
    resetOutputs(holder, flags);
    // Checked after the reset, so a null source still leaves *holder null and *flags 0.
    if (!source)
        return E_POINTER;

    unsigned char head[kSniffBytes] = {};
    uint32_t got = 0;
    HRESULT hr = source->Read(head, kSniffBytes, &got);
    if (got > uint32_t(kSniffBytes))
        got = kSniffBytes;
    // A type other than 0 on entry is the caller's own knowledge and is not overwritten by this
    // first sniff.
    if (*type == 0)
        *type = sniffFileType(head, int32_t(got));

    // Telling XML dialects apart takes more than 8 bytes, so up to 512 are read from the start of
    // the source. The source is then rewound and the head read again, so that head and source
    // position match once more. If the first seek fails, the original head is still valid and the
    // type stays 90.
    if (*type == kTypeXml) {
        LARGE_INTEGER start{};
        if (SUCCEEDED(source->Seek(start, STREAM_SEEK_SET, nullptr))) {
            char text[kXmlSniffBytes + 1] = {};
            uint32_t count = 0;
            if (source->Read(text, kXmlSniffBytes, &count) == S_OK) {
                // Ends the text for the string search: 300 bytes read put the zero at index 300, a
                // full read at 512, the spare last element.
                text[count < uint32_t(kXmlSniffBytes) ? count : kXmlSniffBytes] = 0;
                *type = xmlDialect(text);
            }
            source->Seek(start, STREAM_SEEK_SET, nullptr);
            got = 0;
            hr = source->Read(head, kSniffBytes, &got);
            if (got > uint32_t(kSniffBytes))
                got = kSniffBytes;
        }
    }

    GBufferedInputStream* stream = nullptr;
    if (isGzipMagic(head, got)) {
        auto* unzip = new (std::nothrow) GBufferedInputStreamZ(source, kSourceBufferSize, int32_t(got), head, &hr);
        if (!unzip)
            return E_OUTOFMEMORY;
        stream = new (std::nothrow) GBufferedInputStream(unzip, kSourceUnzippedBufferSize);
        unzip->Release();
        if (!stream)
            return E_OUTOFMEMORY;
        *flags |= kStreamFlagGzip;
        *holder = stream;
        // Type 87 describes only the wrapping, so the content decides instead; any other type
        // already set is kept. Peeking leaves the bytes in place for the reader, and its result
        // becomes the function's.
        if (*type == kTypeGzip || *type == 0) {
            unsigned char text[kSniffBytes] = {};
            uint32_t peeked = 0;
            hr = stream->peek(text, kSniffBytes, &peeked);
            *type = sniffFileType(text, int32_t(peeked));
        }
        return hr;
    }
    stream = new (std::nothrow) GBufferedInputStream(source, kSourceBufferSize, int32_t(got), head);
    if (!stream)
        return E_OUTOFMEMORY;
    *holder = stream;
    return hr;
}
