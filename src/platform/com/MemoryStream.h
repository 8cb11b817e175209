#pragma once
// A growable IStream in memory (CreateStreamOnHGlobal-shaped) and the persistence interfaces that load
// and save objects through streams.

#include <cstdint>
#include <vector>

#include "platform/com/IStream.h"

// A new empty memory stream (one reference), or one holding a copy of count bytes.
HRESULT createMemoryStream(IStream** stream, const void* bytes = nullptr, uint32_t count = 0);

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStream : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, int32_t clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
};

extern const IID IID_IPersist;
extern const IID IID_IPersistStream;

// Reads what is left of stream, at most limit bytes; E_OUTOFMEMORY past the limit.
HRESULT readRestOfStream(IStream* stream, std::vector<uint8_t>& bytes, uint32_t limit);
