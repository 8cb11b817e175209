/*
 * Declares the records and abstract interfaces through which callers read, write and position byte
 * streams. Offsets and sizes travel in the two 64-bit unions, and Stat reports through STATSTG.
 */
#pragma once
// The stream interfaces of COM: ISequentialStream and IStream with their records.

#include "platform/com/ComTypes.h"
#include "platform/win32/Clock.h"

#include <cstdint>

// Both views share the same eight bytes, with LowPart first as little-endian order needs. A move
// of -1 in QuadPart reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
    struct {
        uint32_t LowPart;
        int32_t HighPart;
    };
    int64_t QuadPart;
};

// Unsigned counterpart for sizes and absolute positions: a QuadPart of 0x100000002 has HighPart 1
// and LowPart 2.
union ULARGE_INTEGER {
    struct {
        uint32_t LowPart;
        uint32_t HighPart;
    };
    uint64_t QuadPart;
};

enum STREAM_SEEK : uint32_t {
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

enum STGTY : uint32_t {
    STGTY_STORAGE = 1,
    STGTY_STREAM = 2,
    STGTY_LOCKBYTES = 3,
    STGTY_PROPERTY = 4,
};

enum STATFLAG : uint32_t {
    STATFLAG_DEFAULT = 0,
    STATFLAG_NONAME = 1,
};

struct STATSTG {
    wchar_t* pwcsName;
    uint32_t type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    uint32_t grfMode;
    uint32_t grfLocksSupported;
    GUID clsid;
    uint32_t grfStateBits;
    uint32_t reserved;
};

struct ISequentialStream : IUnknown {
    virtual HRESULT Read(void* dst, uint32_t count, uint32_t* read) = 0;
    virtual HRESULT Write(const void* src, uint32_t count, uint32_t* written) = 0;
};

// Seek takes a signed move, so it can go backwards from the current position or the end, but
// reports the unsigned position reached.
struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, uint32_t lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, uint32_t lockType) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
    virtual HRESULT Clone(IStream** clone) = 0;
};

extern const IID IID_ISequentialStream;
extern const IID IID_IStream;
