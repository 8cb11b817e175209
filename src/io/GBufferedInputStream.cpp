#include "io/GBufferedInputStream.h"

#include "base/GString.h"
#include "io/GTextEncoding.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

HRESULT GReadBuffer::read(void* dst, uint32_t n, uint32_t* count)
{
    const HRESULT hr = peek(dst, n, count);
    if (hr == S_OK && count)
        position_ += int32_t(*count);
    return hr;
}

HRESULT GReadBuffer::peek(void* dst, uint32_t n, uint32_t* count)
{
    if (count)
        *count = 0;
    if (!dst)
        return E_INVALIDARG;
    if (n == 0)
        return S_OK;
    if (!hasMemory())
        return E_UNEXPECTED;
    // Callers never ask beyond the unread bytes; the clamp keeps a mistake inside the buffer.
    const uint32_t copied = std::min(n, uint32_t(std::max(available(), 0)));
    const unsigned char* from = bytes_.data() + position_;
    if (copied == 1)
        *static_cast<unsigned char*>(dst) = *from;
    else
        std::memcpy(dst, from, copied);
    if (count)
        *count = copied;
    return S_OK;
}

bool GReadBuffer::assign(int32_t count, const unsigned char* bytes)
{
    position_ = 0;
    if (count < 0)
        count = 0;
    if (bytes == bytes_.data() && count <= bytes_.getCapacity()) {
        bytes_.resize(count);
        return true;
    }
    try {
        if (count > bytes_.getCapacity())
            bytes_.resize(count, false, true);
        else
            bytes_.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (count > 0 && bytes)
        std::memcpy(bytes_.at(0), bytes, size_t(count));
    return true;
}

bool GReadBuffer::allocate(int32_t capacity)
{
    position_ = 0;
    try {
        bytes_.clear();
        if (capacity > 0)
            bytes_.allocate(capacity);
        bytes_.resize(0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

GBufferedInputStream::GBufferedInputStream(IStream* source, int32_t capacity, int32_t count,
                                           const unsigned char* bytes)
    : source_(source)
{
    if (source_)
        source_->AddRef();
    if (buffer_.allocate(capacity) && count > 0)
        buffer_.assign(count, bytes);
}

GBufferedInputStream::~GBufferedInputStream()
{
    buffer_.allocate(0);
    if (source_)
        source_->Release();
}

HRESULT GBufferedInputStream::fill(int32_t n)
{
    buffer_.empty();
    if (!source_ || !buffer_.hasMemory())
        return E_UNEXPECTED;
    n = std::clamp(n, 0, buffer_.capacity());
    uint32_t got = 0;
    const HRESULT hr = source_->Read(buffer_.data(), uint32_t(n), &got);
    got = std::min(got, uint32_t(n));
    endOfSource_ = got < uint32_t(n);
    buffer_.setLength(int32_t(got));
    return hr;
}

HRESULT GBufferedInputStream::Read(void* dst, uint32_t count, uint32_t* read)
{
    uint32_t local = 0;
    uint32_t& done = read ? *read : local;
    done = 0;
    if (!dst && count > 0)
        return E_INVALIDARG;

    const int32_t capacity = buffer_.capacity();
    if (buffer_.available() <= 0) {
        const HRESULT hr = fill(capacity);
        if (FAILED(hr) || buffer_.available() <= 0)
            return hr;
    }
    const uint32_t available = uint32_t(buffer_.available());
    if (available >= count)
        return buffer_.read(dst, count, &done);

    auto* out = static_cast<unsigned char*>(dst);
    buffer_.read(out, available, &done);
    const uint32_t rest = count - available;

    if (int64_t(rest) >= int64_t(capacity) - 8) {
        // Large reads bypass the buffer.
        buffer_.empty();
        if (!source_)
            return E_UNEXPECTED;
        uint32_t got = 0;
        const HRESULT hr = source_->Read(out + available, rest, &got);
        done = available + std::min(got, rest);
        return hr;
    }

    // After the 8 bytes that an opener read ahead, keep the source's reads on multiples of the capacity.
    const bool afterReadAhead = buffer_.length() == 8 && buffer_.position() == 8;
    const HRESULT hr = fill(afterReadAhead ? capacity - 8 : capacity);
    if (FAILED(hr))
        return hr;
    uint32_t more = 0;
    buffer_.read(out + available, std::min(rest, uint32_t(buffer_.available())), &more);
    done = available + more;
    return hr;
}

HRESULT GBufferedInputStream::readWithoutReadAhead(void* dst, uint32_t count, uint32_t* read)
{
    uint32_t local = 0;
    uint32_t& done = read ? *read : local;
    done = 0;
    if (!dst && count > 0)
        return E_INVALIDARG;

    const int32_t capacity = buffer_.capacity();
    if (buffer_.available() <= 0) {
        const HRESULT hr = fill(int32_t(std::min<int64_t>(capacity, count)));
        if (FAILED(hr) || buffer_.available() <= 0)
            return hr;
    }
    const uint32_t available = uint32_t(buffer_.available());
    if (available >= count)
        return buffer_.read(dst, count, &done);

    auto* out = static_cast<unsigned char*>(dst);
    buffer_.read(out, available, &done);
    const uint32_t rest = count - available;

    if (int64_t(rest) > int64_t(capacity)) {
        buffer_.empty();
        if (!source_)
            return E_UNEXPECTED;
        uint32_t got = 0;
        const HRESULT hr = source_->Read(out + available, rest, &got);
        done = available + std::min(got, rest);
        return hr;
    }

    const HRESULT hr = fill(int32_t(rest));
    if (FAILED(hr))
        return hr;
    uint32_t more = 0;
    buffer_.read(out + available, std::min(rest, uint32_t(buffer_.available())), &more);
    done = available + more;
    return hr;
}

HRESULT GBufferedInputStream::peek(void* dst, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (int64_t(count) > int64_t(buffer_.capacity()))
        return E_NOTIMPL;
    if (buffer_.available() <= 0) {
        const HRESULT hr = fill(int32_t(count));
        if (FAILED(hr))
            return hr;
    }
    if (uint32_t(std::max(buffer_.available(), 0)) < count)
        return E_NOTIMPL;
    return buffer_.peek(dst, count, read);
}

HRESULT GBufferedInputStream::unread(int32_t n)
{
    if (n < 0 || buffer_.position() < n || buffer_.position() > buffer_.length())
        return E_FAIL;
    buffer_.setPosition(buffer_.position() - n);
    return S_OK;
}

bool GBufferedInputStream::bufferedBytes(const uint8_t*& data, int32_t& position, int32_t& length)
{
    if (!buffer_.hasMemory())
        return false;
    data = buffer_.data();
    position = buffer_.position();
    length = buffer_.length();
    return true;
}

void GBufferedInputStream::setReadPosition(int32_t position)
{
    buffer_.setPosition(std::clamp(position, 0, std::max(buffer_.length(), 0)));
}

HRESULT GBufferedInputStream::Write(const void* src, uint32_t count, uint32_t* written)
{
    if (written)
        *written = 0;
    if (!source_)
        return E_UNEXPECTED;
    buffer_.empty();
    return source_->Write(src, count, written);
}

HRESULT GBufferedInputStream::Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition)
{
    if (!source_)
        return E_UNEXPECTED;
    buffer_.empty();
    return source_->Seek(move, origin, newPosition);
}

HRESULT GBufferedInputStream::Stat(STATSTG* stat, uint32_t flags)
{
    return source_ ? source_->Stat(stat, flags) : E_NOTIMPL;
}

HRESULT GBufferedInputStream::setProgressSink(IUnknown*)
{
    return S_OK;
}

HRESULT GBufferedInputStream::close()
{
    return S_OK;
}

HRESULT GBufferedInputStream::setSource(IStream* source)
{
    if (source)
        source->AddRef();
    if (source_)
        source_->Release();
    source_ = source;
    buffer_.empty();
    endOfSource_ = 0;
    return S_OK;
}

namespace {

// The bytes of a data: URL's text (RFC 2397): escapes decoded, other characters as UTF-8. A '%' not
// followed by two hexadecimal digits stands for itself.
bool percentDecode(const wchar_t* text, int32_t count, std::string& out)
{
    try {
        out.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const wchar_t c = text[i];
            const int32_t high = c == L'%' && i + 2 < count ? hexDigitValue(text[i + 1]) : -1;
            const int32_t low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
            if (low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
            } else if (static_cast<uint32_t>(c) < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += stringToUtf8(&text[i], 1);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

GBase64DecodeBufferStream::GBase64DecodeBufferStream(const wchar_t* text, int32_t count, HRESULT* result,
                                                     bool base64)
    : GBufferedInputStream(nullptr, 0)
{
    HRESULT hr = S_OK;
    std::string bytes;
    // Four base64 characters never decode to more than three bytes, so as many bytes always suffice.
    if (count < 0 || (count > 0 && (text == nullptr || !percentDecode(text, count, bytes))) ||
        !buffer_.allocate(std::max(static_cast<int32_t>(bytes.size()), 1))) {
        hr = E_FAIL;
    } else if (!base64) {
        std::memcpy(buffer_.data(), bytes.data(), bytes.size());
        buffer_.setLength(static_cast<int32_t>(bytes.size()));
    } else {
        int32_t length = buffer_.capacity();
        if (bytes.empty())
            length = 0;
        else if (!base64Decode(bytes.data(), static_cast<int32_t>(bytes.size()), buffer_.data(), &length))
            hr = E_FAIL;
        buffer_.setLength(std::clamp(length, 0, buffer_.capacity()));
    }
    endOfSource_ = 1;
    if (result)
        *result = hr;
}

HRESULT GBase64DecodeBufferStream::Read(void* dst, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    const uint32_t available = uint32_t(std::max(buffer_.available(), 0));
    return buffer_.read(dst, std::min(count, available), read);
}

HRESULT GBase64DecodeBufferStream::readWithoutReadAhead(void* dst, uint32_t count, uint32_t* read)
{
    return Read(dst, count, read);
}

HRESULT GBase64DecodeBufferStream::Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition)
{
    int64_t base;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = buffer_.position(); break;
    case STREAM_SEEK_END: base = buffer_.length(); break;
    default: return E_INVALIDARG;
    }
    const int64_t target = int64_t(uint64_t(base) + uint64_t(move.QuadPart));
    if (target < 0 || target > buffer_.length()) {
        if (newPosition)
            newPosition->QuadPart = ~uint64_t(0);
        return E_FAIL;
    }
    buffer_.setPosition(int32_t(target));
    if (newPosition)
        newPosition->QuadPart = uint64_t(target);
    return S_OK;
}

HRESULT GBase64DecodeBufferStream::Stat(STATSTG* stat, uint32_t)
{
    if (!stat)
        return E_POINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = uint64_t(buffer_.length());
    return S_OK;
}

HRESULT GBase64DecodeBufferStream::fill(int32_t)
{
    return S_OK;
}
