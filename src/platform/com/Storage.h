#pragma once
// Structured storage files (compound documents), shaped after the COM calls, as far as saved filter graphs
// need them: one level of named streams, read whole into memory or written at commit.

#include <cstdint>

#include "platform/com/IStream.h"

constexpr uint32_t STGM_READ = 0x0;
constexpr uint32_t STGM_WRITE = 0x1;
constexpr uint32_t STGM_READWRITE = 0x2;
constexpr uint32_t STGM_SHARE_EXCLUSIVE = 0x10;
constexpr uint32_t STGM_SHARE_DENY_WRITE = 0x20;
constexpr uint32_t STGM_CREATE = 0x1000;
constexpr uint32_t STGM_TRANSACTED = 0x10000;

constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

// Streams larger than this are refused when a storage is read.
constexpr uint32_t kStorageStreamLimit = 16u << 20;

struct IStorage : IUnknown {
    // A stream of a storage opened for reading: a copy of its bytes.
    virtual HRESULT OpenStream(const wchar_t* name, void* reserved1, uint32_t mode, uint32_t reserved2,
                               IStream** stream) = 0;
    // A new stream of a storage created for writing; its bytes are written at Commit.
    virtual HRESULT CreateStream(const wchar_t* name, uint32_t mode, uint32_t reserved1, uint32_t reserved2,
                                 IStream** stream) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
};

extern const IID IID_IStorage;

// S_OK when the file begins with the compound document signature, S_FALSE when not, STG_E_FILENOTFOUND when
// it cannot be read.
HRESULT StgIsStorageFile(const wchar_t* path);
HRESULT StgOpenStorage(const wchar_t* path, IStorage* priority, uint32_t mode, void* exclude, uint32_t reserved,
                       IStorage** storage);
HRESULT StgCreateDocfile(const wchar_t* path, uint32_t mode, uint32_t reserved, IStorage** storage);
