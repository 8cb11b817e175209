#pragma once
// The engine's byte streams: objects that are COM IStreams themselves, so one object can be handed to
// the engine's readers, to platform code that takes IStream pointers and to the standard-stream adapter.

#include "platform/com/IStream.h"

#include <cstdint>

template <class T>
class Array;

// The IStream operations, each answering E_NOTIMPL until a stream class implements it.
class GIStreamImpl : public IStream {
public:
    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* src, uint32_t count, uint32_t* written) override;
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
    HRESULT Commit(uint32_t flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, uint32_t lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, uint32_t lockType) override;
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;
    HRESULT Clone(IStream** clone) override;
};

// Base of the engine's streams: a plain (single-threaded) reference count. A stream is created with one
// reference, owned by its creator; the last Release deletes it. A stream is used by one thread at a time.
class GStream : public GIStreamImpl {
public:
    GStream() = default;
    GStream(const GStream&) = delete;
    GStream& operator=(const GStream&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t refCount() const { return refCount_; }

protected:
    ~GStream() override = default;

    // IUnknown, ISequentialStream and IStream answered with this object (adding a reference).
    HRESULT queryStreamInterface(REFIID iid, void** object);

private:
    int32_t refCount_ = 1;
};

// Base of the buffered input streams.
class GInputStream : public GStream {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;

protected:
    ~GInputStream() override = default;
};

// Reads a whole stream into buffer (appending). E_POINTER for a null stream; a failing Stat is returned;
// otherwise the last read's result, or E_OUTOFMEMORY when the buffer cannot grow.
HRESULT readStreamFully(IStream* stream, Array<unsigned char>& buffer);

// Copies a stream into a new file at path (UTF-8 on disk). E_POINTER for a null stream, E_FAIL when the
// file cannot be created or a write falls short; otherwise the last read's result.
HRESULT saveStreamToFile(IStream* stream, const wchar_t* path);
