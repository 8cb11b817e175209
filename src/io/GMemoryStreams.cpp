#include "io/GMemoryStreams.h"

#include <algorithm>
#include <cstring>

GStreamOnByteArray::GStreamOnByteArray(const void* data, uint32_t size) : data_(data), size_(size) {}

HRESULT GStreamOnByteArray::QueryInterface(REFIID iid, void** object)
{
    return queryStreamInterface(iid, object);
}

HRESULT GStreamOnByteArray::Read(void* dst, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (!dst)
        return E_INVALIDARG;
    if (count == 0)
        return S_OK;
    if (!data_)
        return E_UNEXPECTED;
    const uint32_t n = std::min(count, size_ - position_);
    std::memcpy(dst, static_cast<const unsigned char*>(data_) + position_, n);
    position_ += n;
    if (read)
        *read = n;
    return S_OK;
}

HRESULT GStreamOnByteArray::Write(const void*, uint32_t, uint32_t* written)
{
    if (written)
        *written = 0;
    return E_UNEXPECTED;
}

HRESULT GStreamOnByteArray::Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition)
{
    uint64_t base;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = position_; break;
    case STREAM_SEEK_END: base = size_; break;
    default: return E_INVALIDARG;
    }
    // Unsigned arithmetic: a position before the start wraps to a huge value and fails the checks.
    const uint64_t target = base + uint64_t(move.QuadPart);
    if ((target >> 32) != 0 || target > size_) {
        if (newPosition)
            newPosition->QuadPart = ~uint64_t(0);
        return E_FAIL;
    }
    position_ = uint32_t(target);
    if (newPosition)
        newPosition->QuadPart = target;
    return S_OK;
}

HRESULT GStreamOnByteArray::Stat(STATSTG* stat, uint32_t)
{
    if (!stat)
        return E_POINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->cbSize.QuadPart = size_;
    return S_OK;
}

GStreamOnBSTR::GStreamOnBSTR(const wchar_t* text, uint32_t length) : GStreamOnByteArray(text, length) {}

HRESULT GStreamOnBSTR::Read(void* dst, uint32_t count, uint32_t* read)
{
    if (read)
        *read = 0;
    if (!dst)
        return E_INVALIDARG;
    if (count == 0)
        return S_OK;
    if (!data_)
        return E_UNEXPECTED;
    const uint32_t n = std::min(count, size_ - position_);
    const auto* text = static_cast<const wchar_t*>(data_) + position_;
    auto* out = static_cast<unsigned char*>(dst);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(text[i] & 0xFF);
    position_ += n;
    if (read)
        *read = n;
    return S_OK;
}
