#pragma once
// Buffered input streams: a read buffer in front of another IStream, with peeking and pushing back so
// callers can look at the first bytes of a file before choosing a reader.

#include "base/Array.h"
#include "io/GStream.h"

#include <cstdint>

// The buffer inside every buffered stream: bytes [position, length) are unread.
class GReadBuffer {
public:
    GReadBuffer() = default;
    virtual ~GReadBuffer() = default;
    GReadBuffer(const GReadBuffer&) = delete;
    GReadBuffer& operator=(const GReadBuffer&) = delete;

    // Copies n bytes from the position and advances it. E_INVALIDARG for a null dst, 0 for n = 0,
    // E_UNEXPECTED without memory. Callers make sure n bytes are there.
    virtual HRESULT read(void* dst, uint32_t n, uint32_t* count);
    // As read, without advancing.
    virtual HRESULT peek(void* dst, uint32_t n, uint32_t* count);

    // Length = count (growing the memory to exactly count when needed), bytes copied unless they are the
    // buffer's own memory, position 0. False when the memory cannot grow.
    bool assign(int32_t count, const unsigned char* bytes);
    // Own memory of capacity bytes, length and position 0. False when it cannot be allocated.
    bool allocate(int32_t capacity);

    bool hasMemory() const { return bytes_.data() != nullptr; }
    unsigned char* data() { return bytes_.at(0); }
    int32_t length() const { return bytes_.getCount(); }
    int32_t capacity() const { return bytes_.getCapacity(); }
    int32_t position() const { return position_; }
    int32_t available() const { return length() - position_; }
    void setPosition(int32_t position) { position_ = position; }
    // Length within the allocated memory.
    void setLength(int32_t length) { bytes_.resize(length); }
    void empty()
    {
        position_ = 0;
        bytes_.resize(0);
    }

private:
    Array<unsigned char> bytes_;
    int32_t position_ = 0;
};

class GBufferedInputStream : public GInputStream {
public:
    // Takes a reference on source (may be null) and allocates capacity bytes. When count > 0 the count
    // given bytes become the first unread bytes (openers hand over what they read for sniffing).
    GBufferedInputStream(IStream* source, int32_t capacity, int32_t count = 0, const unsigned char* bytes = nullptr);

    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override;
    // Write and Seek discard the buffer and are served by the source: a relative seek is relative to where
    // the source stands, past the buffered bytes.
    HRESULT Write(const void* src, uint32_t count, uint32_t* written) override;
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override;
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;

    // Takes no observer; kept so every stream of the family has the slot.
    virtual HRESULT setProgressSink(IUnknown* observer);
    virtual HRESULT close();
    // Refills the buffer with up to n bytes from the source; the source's result, E_UNEXPECTED without a
    // source or memory.
    virtual HRESULT fill(int32_t n);
    // New source: the buffer is emptied and the end flag cleared.
    virtual HRESULT setSource(IStream* source);
    IStream* sourceStream() const { return source_; }
    // Like Read, but a refill asks the source only for the bytes still needed.
    virtual HRESULT readWithoutReadAhead(void* dst, uint32_t count, uint32_t* read);
    // Copies the next count bytes without consuming them. E_NOTIMPL, copying nothing, when fewer are
    // buffered after at most one fill of an empty buffer: a peek never reaches across a refill.
    virtual HRESULT peek(void* dst, uint32_t count, uint32_t* read);

    // Moves the read position back by n bytes; E_FAIL when fewer than n bytes of the buffer were read.
    HRESULT unread(int32_t n);
    // In-place access for byte-wise readers: the buffer's content [data, data + length) and the read
    // position. False when the buffer does not hold the stream's own bytes (compressed input, say).
    virtual bool bufferedBytes(const uint8_t*& data, int32_t& position, int32_t& length);
    // Moves the read position within the buffer's content, after bytes were read in place.
    void setReadPosition(int32_t position);

    // Unread bytes in the buffer.
    int32_t available() const { return buffer_.available(); }
    int32_t capacity() const { return buffer_.capacity(); }
    bool endOfSource() const { return endOfSource_ != 0; }

protected:
    ~GBufferedInputStream() override;

    IStream* source_ = nullptr;
    GReadBuffer buffer_;
    uint8_t endOfSource_ = 0;
};

// The payload of a data: URL, decoded at once; it has no source.
class GBase64DecodeBufferStream : public GBufferedInputStream {
public:
    // count: characters of the URL's data. Its %XX escapes are decoded, and other characters taken as their
    // UTF-8 bytes; with base64 the result is then decoded as base64. result: 0, or E_FAIL when memory is
    // missing or the base64 text does not decode.
    GBase64DecodeBufferStream(const wchar_t* text, int32_t count, HRESULT* result, bool base64 = true);

    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override;
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override;
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;
    HRESULT fill(int32_t n) override;
    HRESULT readWithoutReadAhead(void* dst, uint32_t count, uint32_t* read) override;

protected:
    ~GBase64DecodeBufferStream() override = default;
};
