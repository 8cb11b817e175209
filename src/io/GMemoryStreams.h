#pragma once
// Read-only streams over memory that the caller owns and keeps alive for the stream's lifetime. They may
// live on the caller's stack: the count starts at 1 and such a stream is never released to 0.

#include "io/GStream.h"

#include <cstdint>

class GStreamOnByteArray : public GStream {
public:
    GStreamOnByteArray(const void* data, uint32_t size);
    ~GStreamOnByteArray() override = default;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override;
    HRESULT Write(const void* src, uint32_t count, uint32_t* written) override;
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override;
    // Only the size is set (type 0).
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;

    uint32_t position() const { return position_; }
    uint32_t size() const { return size_; }

protected:
    const void* data_;
    uint32_t position_ = 0;
    uint32_t size_;
};

// Hands out one byte per character of a BSTR: its low 8 bits, so the text should be Latin-1 or ASCII.
// Position and size count characters.
class GStreamOnBSTR : public GStreamOnByteArray {
public:
    GStreamOnBSTR(const wchar_t* text, uint32_t length);
    ~GStreamOnBSTR() override = default;

    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override;
};
