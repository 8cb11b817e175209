/*
 * Gives the engine's streams their common COM behaviour and offers two helpers that drain any
 * IStream, one into a file and one into memory. A concrete stream inherits refusals for every
 * operation and overrides those it supports, while GStream adds the counted lifetime. Both helpers
 * read in fixed chunks until a read answers something other than S_OK or brings no bytes.
 */
#include "io/GStream.h"

#include "base/Array.h"
#include "platform/posix/PosixFile.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

HRESULT GIStreamImpl::Read(void*, uint32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT GIStreamImpl::Write(const void*, uint32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT GIStreamImpl::Seek(LARGE_INTEGER, uint32_t, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT GIStreamImpl::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT GIStreamImpl::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT GIStreamImpl::Commit(uint32_t) { return E_NOTIMPL; }
HRESULT GIStreamImpl::Revert() { return E_NOTIMPL; }
HRESULT GIStreamImpl::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) { return E_NOTIMPL; }
HRESULT GIStreamImpl::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) { return E_NOTIMPL; }
HRESULT GIStreamImpl::Stat(STATSTG*, uint32_t) { return E_NOTIMPL; }
HRESULT GIStreamImpl::Clone(IStream**) { return E_NOTIMPL; }

HRESULT GStream::QueryInterface(REFIID, void**)
{
    return E_NOINTERFACE;
}

uint32_t GStream::AddRef()
{
    return uint32_t(++refCount_);
}

uint32_t GStream::Release()
{
    // The count is copied to a local because the member is gone once the object has deleted
    // itself.
    const int32_t count = --refCount_;
    if (count == 0)
        delete this;
    return uint32_t(count);
}

HRESULT GStream::queryStreamInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // The three interfaces form one inheritance chain, so the same IStream pointer serves for
    // each.
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT GInputStream::QueryInterface(REFIID iid, void** object)
{
    return queryStreamInterface(iid, object);
}

HRESULT saveStreamToFile(IStream* stream, const wchar_t* path)
{
    if (!stream)
        return E_POINTER;
    PosixFile file;
    if (!path || !file.createWrite(stdWideToUtf8(path)))
        return E_FAIL;
    constexpr uint32_t kChunk = 16384;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunk]);
    if (!buffer)
        return E_OUTOFMEMORY;
    HRESULT hr;
    for (;;) {
        uint32_t got = 0;
        hr = stream->Read(buffer.get(), kChunk, &got);
        // Bytes that come with a final non-zero result (S_FALSE at the end, an error) are kept too.
        if (got > 0 && file.write(buffer.get(), got) != got) {
            hr = E_FAIL;
            break;
        }
        // The test for zero bytes ends the loop on a stream that keeps answering S_OK at its end.
        if (hr != S_OK || got == 0)
            break;
    }
    // A failed close turns S_OK or S_FALSE into E_FAIL, but an earlier error keeps its own code.
    if (!file.close() && SUCCEEDED(hr))
        hr = E_FAIL;
    return hr;
}

HRESULT readStreamFully(IStream* stream, Array<unsigned char>& buffer)
{
    if (!stream)
        return E_POINTER;
    STATSTG stat{};
    // The size only helps to reserve memory, yet a stream whose Stat fails is turned away before
    // anything is read.
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    constexpr int32_t kChunk = 4096;
    try {
        const uint64_t size = stat.cbSize.QuadPart;
        if (size != 0 && size <= uint64_t(INT32_MAX - kChunk) - uint64_t(buffer.getCount()))
            buffer.reserve(buffer.getCount() + int32_t(size));
        for (;;) {
            const int32_t count = buffer.getCount();
            if (count > INT32_MAX - kChunk)
                return E_OUTOFMEMORY;
            if (buffer.getCapacity() - count < kChunk) {
                // Grow geometrically so a stream of unknown size is not copied once per chunk.
                const int64_t grown = std::max<int64_t>(int64_t(count) + kChunk, int64_t(count) * 3 / 2);
                // With 4096 bytes held, the chunk decides: 8192 against 6144. With 40960 held,
                // growth by half decides: 61440 against 45056. The cap at INT32_MAX still leaves
                // room for a whole chunk, because count was checked above.
                buffer.reserve(int32_t(std::min<int64_t>(grown, INT32_MAX)));
            }
            uint32_t got = 0;
            hr = stream->Read(buffer.writableData() + count, kChunk, &got);
            // The read wrote past the count but within the capacity; resize now takes in just the
            // bytes that arrived, including those that came with an error.
            buffer.resize(count + int32_t(std::min<uint32_t>(got, kChunk)));
            if (hr != S_OK || got == 0)
                break;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return hr;
}
